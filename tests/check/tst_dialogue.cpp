// The POP3 dialogue of the settings window against a scripted server on
// loopback: which commands go out for which replies, and the state words after.
#include <QtTest>

#include "support/ScriptedPop3Server.h"
#include "support/ToolkitSeams.h"
#include "settings/Form1.h"
#include "toolkit/CodePage.h"

namespace {

// A settings window whose connections go to a scripted server, and which
// counts the data arrivals it has handled.
struct DialogueFixture {
    ScriptedPop3Server server;
    seams::PortRedirect redirect{110, server.port()};
    Form1 form;
    int arrivals = 0;

    explicit DialogueFixture(const QString& user = QStringLiteral("alice")) {
        form.Text1.setText(QStringLiteral("127.0.0.1"));
        form.Text2.setText(user);
        form.Text3.setText(QStringLiteral("secret"));
        auto handler = form.Winsock1.DataArrival;
        form.Winsock1.DataArrival = [this, handler](qint32 bytes) {
            handler(bytes);
            ++arrivals;
        };
    }

    void setState(const QString& dialogState, const QString& errorStage) {
        form.State.DialogState = dialogState;
        form.State.ErrorStage = errorStage;
    }

    // Connects as CHECK does and plays the replies, one arrival each, each
    // after the previous one has been handled.
    bool play(const QList<QByteArray>& replies) {
        form.Command3.Click();
        if (!QTest::qWaitFor([&] { return server.connections() == 1; }))
            return false;
        for (const QByteArray& reply : replies) {
            const int before = arrivals;
            server.send(reply);
            if (!QTest::qWaitFor([&] { return arrivals == before + 1; }))
                return false;
        }
        QTest::qWait(100);  // room for anything the last arrival might still send
        return true;
    }
};

}  // namespace

class DialogueTest : public QObject {
    Q_OBJECT

private slots:
    void ladder_data();
    void ladder();
    void commandTextGoesOutInCodePage932();
    void checkButtonConnectsToPort110OfTheServerField();
    void checkClosesThePreviousConnection();
    void checkChangesNoStateAndLeavesTimerAndButtons();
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

    const QString alice = QStringLiteral("alice");
    using L = QList<QByteArray>;

    // The normal dialogue, arrival by arrival.
    QTest::newRow("greeting") << "connect"
                              << "" << alice << L{"+OK POP3 ready <1.2@host>\r\n"}
                              << QByteArray("USER alice\r\n") << "pass"
                              << "pass";
    QTest::newRow("reply to USER") << "pass"
                                   << "pass" << alice << L{"+OK send PASS\r\n"}
                                   << QByteArray("PASS secret\r\n") << "stat"
                                   << "stat";
    QTest::newRow("reply to PASS") << "stat"
                                   << "stat" << alice << L{"+OK Logged in.\r\n"} << QByteArray("STAT\r\n")
                                   << "allOK"
                                   << "allOK";
    QTest::newRow("whole dialogue") << "connect"
                                    << "" << alice
                                    << L{"+OK ready\r\n", "+OK\r\n", "+OK Logged in.\r\n", "+OK 3 1024\r\n"}
                                    << QByteArray("USER alice\r\nPASS secret\r\nSTAT\r\n") << "allOK"
                                    << "allOK";

    // Failing arrivals: the state left for the error report.
    QTest::newRow("negative greeting") << "connect"
                                       << "" << alice << L{"-ERR go away\r\n"} << QByteArray() << "connect"
                                       << "user";
    QTest::newRow("other greeting") << "connect"
                                    << "" << alice << L{"hello\r\n"} << QByteArray() << "connect"
                                    << "user";
    QTest::newRow("negative greeting after one")
        << "connect"
        << "user" << alice << L{"-ERR\r\n"} << QByteArray() << "connect"
        << "user";
    QTest::newRow("negative reply to USER")
        << "pass"
        << "pass" << alice << L{"-ERR no such user\r\n"} << QByteArray() << "connect"
        << "pass";
    QTest::newRow("other reply to USER") << "pass"
                                         << "pass" << alice << L{"what?\r\n"} << QByteArray() << "pass"
                                         << "allOK";
    QTest::newRow("negative reply to PASS")
        << "stat"
        << "stat" << alice << L{"-ERR [AUTH] failed\r\n"} << QByteArray() << "connect"
        << "stat";
    QTest::newRow("other reply to PASS") << "stat"
                                         << "stat" << alice << L{"\r\n"} << QByteArray() << "stat"
                                         << "allOK";
    QTest::newRow("negative reply to STAT") << "allOK"
                                            << "allOK" << alice << L{"-ERR\r\n"} << QByteArray() << "connect"
                                            << "allOK";
    QTest::newRow("other reply to STAT") << "allOK"
                                         << "allOK" << alice << L{"3 1024\r\n"} << QByteArray() << "allOK"
                                         << "allOK";

    // A check before the first START: nothing is ever sent.
    QTest::newRow("empty state, positive") << ""
                                           << "" << alice << L{"+OK ready\r\n"} << QByteArray() << ""
                                           << "allOK";
    QTest::newRow("empty state, positive again")
        << ""
        << "allOK" << alice << L{"+OK ready\r\n"} << QByteArray() << ""
        << "allOK";
    QTest::newRow("empty state, negative") << ""
                                           << "" << alice << L{"-ERR\r\n"} << QByteArray() << "connect"
                                           << "user";
    QTest::newRow("empty state, other") << ""
                                        << "" << alice << L{"?\r\n"} << QByteArray() << ""
                                        << "allOK";

    // How heads are classified.
    QTest::newRow("bare +OK before CR LF")
        << "connect"
        << "" << alice << L{"+OK\r\n"} << QByteArray("USER alice\r\n") << "pass"
        << "pass";
    QTest::newRow("bare +OK before LF") << "connect"
                                        << "" << alice << L{"+OK\n"} << QByteArray("USER alice\r\n") << "pass"
                                        << "pass";
    QTest::newRow("exactly +OK") << "connect"
                                 << "" << alice << L{"+OK"} << QByteArray("USER alice\r\n") << "pass"
                                 << "pass";
    QTest::newRow("+OKAY") << "connect"
                           << "" << alice << L{"+OKAY\r\n"} << QByteArray() << "connect"
                           << "user";
    QTest::newRow("lower case head") << "connect"
                                     << "" << alice << L{"+ok ready\r\n"} << QByteArray() << "connect"
                                     << "user";
    QTest::newRow("two lines, positive first")
        << "connect"
        << "" << alice << L{"+OK ready\r\n-ERR no\r\n"} << QByteArray("USER alice\r\n") << "pass"
        << "pass";
    QTest::newRow("two lines, negative first")
        << "connect"
        << "" << alice << L{"-ERR no\r\n+OK ready\r\n"} << QByteArray() << "connect"
        << "user";
    QTest::newRow("empty user field")
        << "connect"
        << "" << QString() << L{"+OK ready\r\n"} << QByteArray("USER \r\n") << "pass"
        << "pass";

    // Arrivals that do not line up with the commands.
    QTest::newRow("split greeting") << "connect"
                                    << "" << alice << L{"+OK dov", "ecot ready.\r\n"}
                                    << QByteArray("USER alice\r\n") << "pass"
                                    << "allOK";
    QTest::newRow("idle connection, negative")
        << "connect"
        << "" << alice << L{"-ERR timeout\r\n"} << QByteArray() << "connect"
        << "user";
    QTest::newRow("check after other reply to USER")
        << "pass"
        << "" << alice << L{"+OK ready\r\n", "-ERR\r\n"} << QByteArray("PASS secret\r\n") << "connect"
        << "stat";
}

void DialogueTest::ladder() {
    QFETCH(QString, dialogBefore);
    QFETCH(QString, stageBefore);
    QFETCH(QString, user);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QByteArray, sent);
    QFETCH(QString, dialogAfter);
    QFETCH(QString, stageAfter);

    DialogueFixture fixture(user);
    fixture.setState(dialogBefore, stageBefore);
    QVERIFY(fixture.play(replies));

    QCOMPARE(fixture.server.received(), sent);
    QCOMPARE(fixture.form.State.DialogState, dialogAfter);
    QCOMPARE(fixture.form.State.ErrorStage, stageAfter);
    const QString last = QString::fromLatin1(replies.last());
    QCOMPARE(fixture.form.State.ReplyText, last);
    QCOMPARE(fixture.form.State.ReplyHead.text(), last.left(4).leftJustified(4, QLatin1Char(' ')));
}

void DialogueTest::commandTextGoesOutInCodePage932() {
    DialogueFixture fixture(QStringLiteral("ﾕｰｻﾞ"));
    fixture.form.Text3.setText(QStringLiteral("秘密pw"));
    fixture.setState(QStringLiteral("connect"), QString());
    QVERIFY(fixture.play({"+OK\r\n", "+OK\r\n"}));
    QCOMPARE(fixture.server.received(), "USER " + toolkit::toAnsi(QStringLiteral("ﾕｰｻﾞ")) + "\r\nPASS " +
                                            toolkit::toAnsi(QStringLiteral("秘密pw")) + "\r\n");
    QCOMPARE(toolkit::toAnsi(QStringLiteral("ﾕｰｻﾞ")), QByteArray("\xD5\xB0\xBB\xDE"));
}

void DialogueTest::checkButtonConnectsToPort110OfTheServerField() {
    DialogueFixture fixture;
    fixture.form.show();
    QTest::mouseClick(fixture.form.Command3.widget(), Qt::LeftButton);
    QTRY_COMPARE(fixture.server.connections(), 1);
}

void DialogueTest::checkClosesThePreviousConnection() {
    DialogueFixture fixture;
    fixture.form.Command3.Click();
    QTRY_VERIFY(fixture.server.clientConnected());
    fixture.form.Command3.Click();
    QTRY_COMPARE(fixture.server.connections(), 2);
    fixture.server.send("+OK ready\r\n");  // goes to the new connection only
    QTRY_COMPARE(fixture.arrivals, 1);
}

void DialogueTest::checkChangesNoStateAndLeavesTimerAndButtons() {
    DialogueFixture fixture;
    fixture.form.Timer1.setEnabled(true);
    fixture.form.Command1.setEnabled(false);
    fixture.form.Command2.setEnabled(true);
    fixture.setState(QStringLiteral("stat"), QStringLiteral("pass"));

    fixture.form.Command3.Click();
    QTRY_COMPARE(fixture.server.connections(), 1);

    QCOMPARE(fixture.form.State.DialogState, QStringLiteral("stat"));
    QCOMPARE(fixture.form.State.ErrorStage, QStringLiteral("pass"));
    QVERIFY(fixture.form.Timer1.enabled());
    QVERIFY(!fixture.form.Command1.enabled());
    QVERIFY(fixture.form.Command2.enabled());
}

void DialogueTest::emptyServerFieldIsNotRefused() {
    DialogueFixture fixture;
    fixture.form.Text1.setText(QString());
    fixture.form.Command3.Click();  // the connection fails quietly
    QTest::qWait(200);
    QCOMPARE(fixture.server.connections(), 0);
    QCOMPARE(fixture.arrivals, 0);
    QCOMPARE(fixture.form.State.DialogState, QString());
}

QTEST_MAIN(DialogueTest)
#include "tst_dialogue.moc"
