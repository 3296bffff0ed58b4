// A server that cannot be reached: the dialogue's state and the status line stay
// as they are, and the tray icon tells of it in one passive notice for each
// outage, again only after a check has completed in between.
#include <QTcpServer>
#include <QtTest>

#include "support/CheckFixture.h"

namespace {

// A port on loopback that refuses connections.
int closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}  // namespace

class UnreachableTest : public QObject {
    Q_OBJECT

private slots:
    void oneNoticePerOutage_data();
    void oneNoticePerOutage();
    void completedCheckRearmsTheNotice();
    void checkCuttingOffASilentConnectionCountsAsNoAnswer();
    void withoutAnIconInTheTrayNothingShows();
    void aNewIconTellsOfTheOutageAgain();
};

void UnreachableTest::oneNoticePerOutage_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("refusing");
    QTest::addColumn<QString>("reason");

    QTest::newRow("refused") << "127.0.0.1" << true << "接続を拒否されました";
    QTest::newRow("no such host") << "" << false << "サーバが見つかりません";
    QTest::newRow("never answers") << "127.0.0.1" << false << "応答がありません";
}

void UnreachableTest::oneNoticePerOutage() {
    QFETCH(QString, server);
    QFETCH(bool, refusing);
    QFETCH(QString, reason);

    seams::AnswerTimeout quickly(300);
    CheckFixture fixture;  // its scripted server accepts and says nothing
    std::optional<seams::PortRedirect> toClosedPort;
    if (refusing)
        toClosedPort.emplace(110, closedPort());
    Form1& form = fixture.form;
    form.Text1.setText(server);
    form.Label5.setCaption(QStringLiteral("メールは届いていません"));
    fixture.setState(QStringLiteral("connect"), QString());
    form.SystemTray_In();

    for (int check = 0; check < 3; ++check) {
        form.Command3.Click();
        QTest::qWait(500);
    }
    QCOMPARE(fixture.tray.notices.size(), 1);
    QCOMPARE(fixture.tray.notices.first().title, QStringLiteral("Connection Error"));
    QCOMPARE(fixture.tray.notices.first().text,
             QStringLiteral("サーバ「") + server + QStringLiteral("」に接続できません: ") + reason);
    // Nothing else knows of it.
    QCOMPARE(form.State.DialogState, QStringLiteral("connect"));
    QCOMPARE(form.State.ErrorStage, QString());
    QCOMPARE(form.Label5.caption(), QStringLiteral("メールは届いていません"));
    QVERIFY(fixture.boxes.shown.isEmpty());
}

void UnreachableTest::completedCheckRearmsTheNotice() {
    CheckFixture fixture;
    Form1& form = fixture.form;
    form.SystemTray_In();
    fixture.setState(QStringLiteral("connect"), QString());
    {
        seams::PortRedirect toClosedPort(110, closedPort());
        form.Command3.Click();
        QTRY_COMPARE(fixture.tray.notices.size(), 1);
    }
    QVERIFY(fixture.play({"+OK ready\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n"}));
    QCOMPARE(form.Label5.caption(), QStringLiteral("メールは届いていません"));

    seams::PortRedirect toClosedPort(110, closedPort());
    form.Command3.Click();
    QTRY_COMPARE(fixture.tray.notices.size(), 2);
}

void UnreachableTest::checkCuttingOffASilentConnectionCountsAsNoAnswer() {
    CheckFixture fixture;
    Form1& form = fixture.form;
    form.SystemTray_In();
    form.Command3.Click();
    QTRY_VERIFY(fixture.server.clientConnected());
    QVERIFY(fixture.tray.notices.isEmpty());
    form.Command3.Click();  // the next check comes before any greeting
    QCOMPARE(fixture.tray.notices.size(), 1);
    QVERIFY(fixture.tray.notices.first().text.endsWith(QStringLiteral("応答がありません")));
}

void UnreachableTest::withoutAnIconInTheTrayNothingShows() {
    CheckFixture fixture;
    seams::PortRedirect toClosedPort(110, closedPort());
    fixture.form.Command3.Click();
    QTest::qWait(300);
    QVERIFY(fixture.tray.notices.isEmpty());

    // Once the icon is in, the same outage is told of.
    fixture.form.SystemTray_In();
    fixture.form.Command3.Click();
    QTRY_COMPARE(fixture.tray.notices.size(), 1);
}

// The window brought back from the tray, the icon goes; START puts a new one
// in, which tells of the same outage again.
void UnreachableTest::aNewIconTellsOfTheOutageAgain() {
    CheckFixture fixture;
    seams::PortRedirect toClosedPort(110, closedPort());
    Form1& form = fixture.form;
    form.SystemTray_In();
    form.Command3.Click();
    QTRY_COMPARE(fixture.tray.notices.size(), 1);

    form.SystemTray_Out();
    form.SystemTray_In();
    form.Command3.Click();
    QTRY_COMPARE(fixture.tray.notices.size(), 2);
}

QTEST_MAIN(UnreachableTest)
#include "tst_unreachable.moc"
