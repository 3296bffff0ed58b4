// The POP3 dialogue of the settings window against a scripted server on
// loopback: which commands go out for which replies, and the state words after.
#include <QtTest>

#include "settings/Form1.h"
#include "support/CheckFixture.h"
#include "toolkit/CodePage.h"

class DialogueTest : public QObject {
    Q_OBJECT

private slots:
    void ladder_data();
    void ladder();
    void commandTextGoesOutInCodePage932();
    void userAndPasswordGoOutAsTyped_data();
    void userAndPasswordGoOutAsTyped();
    void checkButtonConnectsToPort110OfTheServerField();
    void checkClosesThePreviousConnection();
    void checkStartsAfreshAndLeavesTimerAndButtons();
    void eachConnectionStartsTheDialogueAfresh_data();
    void eachConnectionStartsTheDialogueAfresh();
    void emptyServerFieldIsNotRefused();
};

void DialogueTest::ladder_data() {
    QTest::addColumn<QString>("dialogBefore");
    QTest::addColumn<QString>("stageBefore");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("dialogAfter");
    QTest::addColumn<QString>("stageAfter");
    QTest::addColumn<QString>("report");  // the title of the error report, if one showed

    const QString alice = QStringLiteral("alice");
    const QString none;
    using L = QList<QByteArray>;
    auto row = [&](const char* name, const char* dialogBefore, const char* stageBefore, const QString& user,
                   const L& replies, const QByteArray& sent, const char* dialogAfter, const char* stageAfter,
                   const QString& report) {
        QTest::newRow(name) << QString(dialogBefore) << QString(stageBefore) << user << replies << sent
                            << QString(dialogAfter) << QString(stageAfter) << report;
    };
    const QString exception = QStringLiteral("Exception Error");
    const QString statError = QStringLiteral("Stat Error");

    // The normal dialogue, arrival by arrival; the completed check logs out.
    row("greeting", "connect", "", alice, {"+OK POP3 ready <1.2@host>\r\n"}, "USER alice\r\n", "pass", "pass",
        none);
    row("reply to USER", "pass", "pass", alice, {"+OK send PASS\r\n"}, "PASS secret\r\n", "stat", "stat",
        none);
    row("reply to PASS", "stat", "stat", alice, {"+OK Logged in.\r\n"}, "STAT\r\n", "allOK", "allOK", none);
    row("whole dialogue", "connect", "", alice,
        {"+OK ready\r\n", "+OK\r\n", "+OK Logged in.\r\n", "+OK 3 1024\r\n"},
        "USER alice\r\nPASS secret\r\nSTAT\r\nQUIT\r\n", "connect", "", none);

    // Failing arrivals: the state that the error report leaves.
    row("negative greeting", "connect", "", alice, {"-ERR go away\r\n"}, "", "connect", "user", exception);
    row("other greeting", "connect", "", alice, {"hello\r\n"}, "", "connect", "user", exception);
    row("negative greeting after one", "connect", "user", alice, {"-ERR\r\n"}, "", "connect", "user",
        exception);
    row("negative reply to USER", "pass", "pass", alice, {"-ERR no such user\r\n"}, "", "connect", "",
        QStringLiteral("User Error"));
    row("other reply to USER", "pass", "pass", alice, {"what?\r\n"}, "", "pass", "", statError);
    row("negative reply to PASS", "stat", "stat", alice, {"-ERR [AUTH] failed\r\n"}, "", "connect", "",
        QStringLiteral("Pass Error"));
    row("other reply to PASS", "stat", "stat", alice, {"\r\n"}, "", "stat", "", statError);
    row("negative reply to STAT", "allOK", "allOK", alice, {"-ERR\r\n"}, "", "connect", "", statError);
    // Taken as a result first (its count from its own fifth character), then reported.
    row("other reply to STAT", "allOK", "allOK", alice, {"3 1024\r\n"}, "QUIT\r\n", "connect", "", exception);

    // A check before the first START: nothing is ever sent.
    row("empty state, positive", "", "", alice, {"+OK ready\r\n"}, "", "", "allOK", none);
    row("empty state, positive again", "", "allOK", alice, {"+OK ready\r\n"}, "", "", "allOK", none);
    row("empty state, negative", "", "", alice, {"-ERR\r\n"}, "", "connect", "user", exception);
    row("empty state, other", "", "", alice, {"?\r\n"}, "", "", "", statError);

    // How heads are classified.
    row("bare +OK before CR LF", "connect", "", alice, {"+OK\r\n"}, "USER alice\r\n", "pass", "pass", none);
    row("bare +OK before LF", "connect", "", alice, {"+OK\n"}, "USER alice\r\n", "pass", "pass", none);
    row("exactly +OK", "connect", "", alice, {"+OK"}, "USER alice\r\n", "pass", "pass", none);
    row("+OKAY", "connect", "", alice, {"+OKAY\r\n"}, "", "connect", "user", exception);
    row("lower case head", "connect", "", alice, {"+ok ready\r\n"}, "", "connect", "user", exception);
    row("lower case negative head", "pass", "pass", alice, {"-err no such user\r\n"}, "", "pass", "",
        statError);
    row("two lines, positive first", "connect", "", alice, {"+OK ready\r\n-ERR no\r\n"}, "USER alice\r\n",
        "pass", "pass", none);
    row("two lines, negative first", "connect", "", alice, {"-ERR no\r\n+OK ready\r\n"}, "", "connect",
        "user", exception);
    row("empty user field", "connect", "", QString(), {"+OK ready\r\n"}, "USER \r\n", "pass", "pass", none);

    // Arrivals that do not line up with the commands.
    row("split greeting", "connect", "", alice, {"+OK dov", "ecot ready.\r\n"}, "USER alice\r\n", "pass", "",
        statError);
    row("idle connection, negative", "connect", "", alice, {"-ERR timeout\r\n"}, "", "connect", "user",
        exception);
}

void DialogueTest::ladder() {
    QFETCH(QString, dialogBefore);
    QFETCH(QString, stageBefore);
    QFETCH(QString, user);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QByteArray, sent);
    QFETCH(QString, dialogAfter);
    QFETCH(QString, stageAfter);
    QFETCH(QString, report);

    CheckFixture fixture(user);
    fixture.setState(dialogBefore, stageBefore);
    QVERIFY(fixture.play(replies));

    QCOMPARE(fixture.server.received(), sent);
    QCOMPARE(fixture.form.State.DialogState, dialogAfter);
    QCOMPARE(fixture.form.State.ErrorStage, stageAfter);
    const QString last = QString::fromLatin1(replies.last());
    QCOMPARE(fixture.form.State.ReplyText, last);
    QCOMPARE(fixture.form.State.ReplyHead.text(), last.left(4).leftJustified(4, QLatin1Char(' ')));
    QCOMPARE(fixture.boxTitles(), report.isEmpty() ? QStringList() : QStringList{report});
}

void DialogueTest::commandTextGoesOutInCodePage932() {
    CheckFixture fixture(QStringLiteral("ﾕｰｻﾞ"));
    fixture.form.Text3.setText(QStringLiteral("秘密pw"));
    fixture.setState(QStringLiteral("connect"), QString());
    QVERIFY(fixture.play({"+OK\r\n", "+OK\r\n"}));
    QCOMPARE(fixture.server.received(), "USER " + toolkit::toAnsi(QStringLiteral("ﾕｰｻﾞ")) + "\r\nPASS " +
                                            toolkit::toAnsi(QStringLiteral("秘密pw")) + "\r\n");
    QCOMPARE(toolkit::toAnsi(QStringLiteral("ﾕｰｻﾞ")), QByteArray("\xD5\xB0\xBB\xDE"));
}

void DialogueTest::userAndPasswordGoOutAsTyped_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("blanks at both ends") << "  alice "
                                         << " sec ret  ";
    QTest::newRow("blanks only") << " "
                                 << "   ";
}

void DialogueTest::userAndPasswordGoOutAsTyped() {
    QFETCH(QString, user);
    QFETCH(QString, password);

    CheckFixture fixture;
    fixture.form.Text2.setText(QString());
    fixture.form.Text3.setText(QString());
    QTest::keyClicks(fixture.form.Text2.widget(), user);
    QTest::keyClicks(fixture.form.Text3.widget(), password);
    fixture.setState(QStringLiteral("connect"), QString());
    QVERIFY(fixture.play({"+OK\r\n", "+OK\r\n"}));
    QCOMPARE(fixture.server.received(), ("USER " + user + "\r\nPASS " + password + "\r\n").toLatin1());
}

void DialogueTest::checkButtonConnectsToPort110OfTheServerField() {
    CheckFixture fixture;
    fixture.form.show();
    QTest::mouseClick(fixture.form.Command3.widget(), Qt::LeftButton);
    QTRY_COMPARE(fixture.server.connections(), 1);
}

void DialogueTest::checkClosesThePreviousConnection() {
    CheckFixture fixture;
    fixture.form.Command3.Click();
    QTRY_VERIFY(fixture.server.clientConnected());
    fixture.form.Command3.Click();
    QTRY_COMPARE(fixture.server.connections(), 2);
    fixture.server.send("+OK ready\r\n");  // goes to the new connection only
    QTRY_COMPARE(fixture.arrivals, 1);
}

void DialogueTest::checkStartsAfreshAndLeavesTimerAndButtons() {
    CheckFixture fixture;
    fixture.form.Timer1.setEnabled(true);
    fixture.form.Command1.setEnabled(false);
    fixture.form.Command2.setEnabled(true);
    fixture.form.State.DialogState = QStringLiteral("stat");
    fixture.form.State.ErrorStage = QStringLiteral("pass");

    fixture.form.Command3.Click();
    QTRY_COMPARE(fixture.server.connections(), 1);

    QCOMPARE(fixture.form.State.DialogState, QStringLiteral("connect"));
    QCOMPARE(fixture.form.State.ErrorStage, QString());
    QVERIFY(fixture.form.Timer1.enabled());
    QVERIFY(!fixture.form.Command1.enabled());
    QVERIFY(fixture.form.Command2.enabled());
}

// Steps: "CHECK", "START" and "tick" connect anew; any other step is a reply
// of the server on the latest connection.
void DialogueTest::eachConnectionStartsTheDialogueAfresh_data() {
    QTest::addColumn<QString>("dialogBefore");
    QTest::addColumn<QList<QByteArray>>("steps");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("dialogAfter");
    QTest::addColumn<QString>("stageAfter");
    QTest::addColumn<QStringList>("reports");
    using L = QList<QByteArray>;
    const QByteArray user = "USER alice\r\n";
    const QByteArray pass = "PASS secret\r\n";

    QTest::newRow("CHECK after an other reply to USER")
        << "connect" << L{"CHECK", "+OK ready\r\n", "what?\r\n", "CHECK", "+OK ready\r\n", "-ERR\r\n"}
        << user + user << "connect" << "" << QStringList{"Stat Error", "User Error"};
    QTest::newRow("tick while the reply to USER is awaited")
        << "connect" << L{"CHECK", "+OK ready\r\n", "tick", "+OK ready\r\n"} << user + user << "pass"
        << "pass" << QStringList{};
    QTest::newRow("CHECK while the reply to STAT is awaited")
        << "connect" << L{"CHECK", "+OK ready\r\n", "+OK\r\n", "+OK\r\n", "CHECK", "+OK ready\r\n"}
        << user + pass + "STAT\r\n" + user << "pass" << "pass" << QStringList{};
    // Before the first START a check sends nothing, however often.
    QTest::newRow("CHECKs before the first START")
        << "" << L{"CHECK", "+OK ready\r\n", "CHECK", "+OK ready\r\n"} << QByteArray() << ""
        << "allOK" << QStringList{};
    // The CHECK left ErrorStage at "allOK"; START's check names the step that failed.
    QTest::newRow("START after a CHECK before the first START")
        << "" << L{"CHECK", "+OK ready\r\n", "START", "+OK ready\r\n", "+OK\r\n", "-ERR\r\n"}
        << user + pass << "connect" << "" << QStringList{"Pass Error"};
}

void DialogueTest::eachConnectionStartsTheDialogueAfresh() {
    QFETCH(QString, dialogBefore);
    QFETCH(QList<QByteArray>, steps);
    QFETCH(QByteArray, sent);
    QFETCH(QString, dialogAfter);
    QFETCH(QString, stageAfter);
    QFETCH(QStringList, reports);

    CheckFixture fixture;
    Form1& form = fixture.form;
    form.Text5.setText(QStringLiteral("10"));
    form.State.DialogState = dialogBefore;
    for (const QByteArray& step : steps) {
        const int connections = fixture.server.connections();
        if (step == "CHECK")
            form.Command3.Click();
        else if (step == "START")
            form.Command1.Click();
        else if (step == "tick")
            form.Timer1.Tick();
        else {
            QVERIFY2(fixture.reply(step), step.constData());
            continue;
        }
        QTRY_COMPARE(fixture.server.connections(), connections + 1);
    }
    QTest::qWait(100);  // room for anything the last arrival might still send

    QCOMPARE(fixture.server.received(), sent);
    QCOMPARE(form.State.DialogState, dialogAfter);
    QCOMPARE(form.State.ErrorStage, stageAfter);
    QCOMPARE(fixture.boxTitles(), reports);
}

void DialogueTest::emptyServerFieldIsNotRefused() {
    CheckFixture fixture;
    fixture.form.Text1.setText(QString());
    fixture.form.Command3.Click();  // the connection fails quietly
    QTest::qWait(200);
    QCOMPARE(fixture.server.connections(), 0);
    QCOMPARE(fixture.arrivals, 0);
    QCOMPARE(fixture.form.State.DialogState, QString());
}

QTEST_MAIN(DialogueTest)
#include "tst_dialogue.moc"
