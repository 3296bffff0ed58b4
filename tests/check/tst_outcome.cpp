// The end of a check: the count in the status line and the notice, the notice
// shown or hidden, the tray icon refreshed on a change between mail and no mail,
// the connection logged out and closed; and the report of a failed reply.
#include <QtTest>

#include "notify/Form2.h"
#include "support/CheckFixture.h"

namespace {

const QString none;
const QString noMail = QStringLiteral("メールは届いていません");
QString mail(const QString& count) {
    return QStringLiteral("メールが") + count + QStringLiteral("通届いています");
}

// Plays the reply to STAT on a dialogue that has just sent STAT.
bool finishCheck(CheckFixture& fixture, const QByteArray& statReply) {
    fixture.setState(QStringLiteral("allOK"), QStringLiteral("allOK"));
    return fixture.play({statReply});
}

}  // namespace

class OutcomeTest : public QObject {
    Q_OBJECT

private slots:
    void countIsShown_data();
    void countIsShown();
    void noticeFollowsTheOptionAndTheCount_data();
    void noticeFollowsTheOptionAndTheCount();
    void trayIsRefreshedOnlyWhenTheMailboxTurns();
    void completedCheckLogsOutAndClosesTheConnection();
    void greetingThatNoCommandAnswersIsClosed();
    void errorReport_data();
    void errorReport();
};

void OutcomeTest::countIsShown_data() {
    QTest::addColumn<QByteArray>("statReply");
    QTest::addColumn<QString>("mailCount");  // also the count shown; empty when none is
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("report");

    QTest::newRow("no mail") << QByteArray("+OK 0 0\r\n") << "0" << noMail << none;
    QTest::newRow("3 messages") << QByteArray("+OK 3 1024\r\n") << "3" << mail("3") << none;
    QTest::newRow("count in full") << QByteArray("+OK 1234 99999\r\n") << "1234" << mail("1234") << none;
    QTest::newRow("count without size") << QByteArray("+OK 7\r\n") << "7" << mail("7") << none;
    QTest::newRow("count at the end") << QByteArray("+OK 12") << "12" << mail("12") << none;
    // A positive reply without a usable count is a failed STAT, reported once.
    QTest::newRow("empty count") << QByteArray("+OK \r\n") << ""
                                 << "エラー発生"
                                 << "Stat Error";
    QTest::newRow("nothing after +OK") << QByteArray("+OK\r\n") << ""
                                       << "エラー発生"
                                       << "Stat Error";
    QTest::newRow("letters") << QByteArray("+OK many 1024\r\n") << ""
                             << "エラー発生"
                             << "Stat Error";
    QTest::newRow("other class, no count") << QByteArray("?\r\n") << ""
                                           << "エラー発生"
                                           << "Stat Error";
}

void OutcomeTest::countIsShown() {
    QFETCH(QByteArray, statReply);
    QFETCH(QString, mailCount);
    QFETCH(QString, status);
    QFETCH(QString, report);

    CheckFixture fixture;
    QVERIFY(finishCheck(fixture, statReply));
    QCOMPARE(fixture.form.State.MailCount, mailCount);
    QCOMPARE(fixture.form.Label5.caption(), status);
    QCOMPARE(fixture.form.notice().Label1.caption(), status);
    QCOMPARE(fixture.boxTitles(), report.isEmpty() ? QStringList() : QStringList{report});
    QCOMPARE(fixture.form.State.DialogState, QStringLiteral("connect"));
    QCOMPARE(fixture.form.State.ErrorStage, QString());
}

void OutcomeTest::noticeFollowsTheOptionAndTheCount_data() {
    QTest::addColumn<int>("option");
    QTest::addColumn<bool>("showingBefore");
    QTest::addColumn<QByteArray>("statReply");
    QTest::addColumn<bool>("showingAfter");

    QTest::newRow("mail, option on, hidden") << 1 << false << QByteArray("+OK 3 9\r\n") << true;
    QTest::newRow("mail, option on, showing") << 1 << true << QByteArray("+OK 3 9\r\n") << true;
    QTest::newRow("mail, option off, hidden") << 0 << false << QByteArray("+OK 3 9\r\n") << false;
    QTest::newRow("mail, option off, showing") << 0 << true << QByteArray("+OK 3 9\r\n") << true;
    QTest::newRow("no mail, option on, showing") << 1 << true << QByteArray("+OK 0 0\r\n") << false;
    QTest::newRow("no mail, option off, showing") << 0 << true << QByteArray("+OK 0 0\r\n") << false;
}

void OutcomeTest::noticeFollowsTheOptionAndTheCount() {
    QFETCH(int, option);
    QFETCH(bool, showingBefore);
    QFETCH(QByteArray, statReply);
    QFETCH(bool, showingAfter);

    CheckFixture fixture;
    fixture.form.Check1.setValue(option);
    if (showingBefore)
        fixture.form.notice().show();
    QVERIFY(finishCheck(fixture, statReply));
    QCOMPARE(fixture.form.notice().visible(), showingAfter);
    QCOMPARE(fixture.form.notice().Label1.caption(), fixture.form.Label5.caption());
}

void OutcomeTest::trayIsRefreshedOnlyWhenTheMailboxTurns() {
    CheckFixture fixture;
    Form1& form = fixture.form;
    struct Step {
        QByteArray statReply;
        QList<quint32> calls;  // what reached the notification area
        QString tip;           // the tip of the icon in the tray afterwards, if one is
        bool picture;          // the mail-waiting picture
        bool windowShown;      // shown before the check, and left shown
    };
    const QList<Step> steps{
        {"+OK 0 0\r\n", {NIM_MODIFY}, none, false, true},  // no mail before, none now; no icon yet
        {"+OK 2 10\r\n", {NIM_DELETE, NIM_ADD}, mail("2"), true, false},
        // Still mail: the tip changes in place, and a shown window stays.
        {"+OK 5 20\r\n", {NIM_MODIFY}, mail("5"), true, true},
        {"+OK 0 0\r\n", {NIM_DELETE, NIM_ADD}, noMail, false, false},
        {"+OK 0 0\r\n", {NIM_MODIFY}, noMail, false, false},
    };
    for (const Step& step : steps) {
        fixture.tray.calls.clear();
        if (step.windowShown)
            form.show();
        QVERIFY(finishCheck(fixture, step.statReply));
        QList<quint32> calls;
        for (const auto& call : fixture.tray.calls)
            calls.append(call.message);
        QCOMPARE(calls, step.calls);
        QCOMPARE(form.State.MailFlag, QString(step.statReply == "+OK 0 0\r\n" ? "" : "1"));
        QCOMPARE(form.visible(), step.windowShown);
        if (!step.tip.isEmpty()) {
            QCOMPARE(fixture.tray.icons().size(), 1);
            QCOMPARE(fixture.tray.icons().first().tip, step.tip);
            QCOMPARE(fixture.tray.icons().first().hIcon,
                     step.picture ? form.notice().iconHandle() : form.iconHandle());
        }
    }
}

void OutcomeTest::completedCheckLogsOutAndClosesTheConnection() {
    CheckFixture fixture;
    fixture.setState(QStringLiteral("connect"), QString());
    QVERIFY(fixture.play({"+OK ready\r\n", "+OK\r\n", "+OK Logged in.\r\n", "+OK 1 10\r\n"}));
    QVERIFY(fixture.server.received().endsWith("STAT\r\nQUIT\r\n"));
    QTRY_VERIFY(!fixture.server.clientConnected());

    // A line that the server sends afterwards reaches no handler.
    const int arrivals = fixture.arrivals;
    fixture.server.send("-ERR Disconnected for inactivity.\r\n");
    QTest::qWait(200);
    QCOMPARE(fixture.arrivals, arrivals);
    QVERIFY(fixture.boxes.shown.isEmpty());
}

void OutcomeTest::greetingThatNoCommandAnswersIsClosed() {
    CheckFixture fixture;  // CHECK before the first START
    QVERIFY(fixture.play({"+OK ready\r\n"}));
    QCOMPARE(fixture.server.received(), QByteArray());
    QTRY_VERIFY(!fixture.server.clientConnected());
    QCOMPARE(fixture.form.State.ErrorStage, QStringLiteral("allOK"));
    QVERIFY(fixture.boxes.shown.isEmpty());
}

void OutcomeTest::errorReport_data() {
    QTest::addColumn<QString>("dialogState");
    QTest::addColumn<QString>("errorStage");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stageAfter");

    QTest::newRow("greeting") << "connect"
                              << ""
                              << "Exception Error"
                              << "例外的なエラーが発生しました"
                              << "user";
    QTest::newRow("USER") << "pass"
                          << "pass"
                          << "User Error"
                          << "ユーザＩＤに誤りがあります"
                          << "";
    QTest::newRow("PASS") << "stat"
                          << "stat"
                          << "Pass Error"
                          << "パスワードに誤りがあります"
                          << "";
    QTest::newRow("STAT") << "allOK"
                          << "allOK"
                          << "Stat Error"
                          << "ＳＴＡＴに誤りがあります"
                          << "";
}

void OutcomeTest::errorReport() {
    QFETCH(QString, dialogState);
    QFETCH(QString, errorStage);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, stageAfter);

    CheckFixture fixture;
    Form1& form = fixture.form;
    // Checking runs, from the tray.
    form.Timer1.setEnabled(true);
    form.Command1.setEnabled(false);
    form.Command2.setEnabled(true);
    form.SystemTray_In();
    fixture.setState(dialogState, errorStage);

    QVERIFY(fixture.play({"-ERR\r\n"}));
    QCOMPARE(fixture.boxes.shown.size(), 1);
    QCOMPARE(fixture.boxes.shown.first().title, title);
    QCOMPARE(fixture.boxes.shown.first().text, text);
    QCOMPARE(fixture.boxes.shown.first().icon, QMessageBox::Warning);
    QCOMPARE(form.State.ErrorStage, stageAfter);
    QTRY_VERIFY(!fixture.server.clientConnected());
    QVERIFY(!form.Timer1.enabled());
    QVERIFY(form.Command1.enabled());
    QVERIFY(!form.Command2.enabled());
    // Made visible in the state the tray left it: still minimized.
    QVERIFY(form.visible());
    QCOMPARE(form.windowState(), toolkit::Window::Minimized);
    QCOMPARE(form.Label5.caption(), QStringLiteral("エラー発生"));
    QCOMPARE(form.notice().Label1.caption(), QStringLiteral("エラー発生"));
    // The icon stays, with its picture; its tip tells of the error.
    QCOMPARE(fixture.tray.icons().size(), 1);
    QCOMPARE(fixture.tray.icons().first().hIcon, form.iconHandle());
    QCOMPARE(fixture.tray.icons().first().tip, QStringLiteral("エラー発生"));

    // A left double-click on the icon brings it back to normal; the icon stays.
    QVERIFY(fixture.tray.activate(form.hWnd(), 1, QSystemTrayIcon::DoubleClick));
    QTRY_COMPARE(form.windowState(), toolkit::Window::Normal);
    QVERIFY(form.visible());
    QCOMPARE(fixture.tray.icons().size(), 1);
}

QTEST_MAIN(OutcomeTest)
#include "tst_outcome.moc"
