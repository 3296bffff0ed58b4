// The password under TLS: whole checks against a real Dovecot that takes
// passwords only over TLS, through STLS and on port 995; certificates that must
// be refused; servers that offer STLS and then fail it. Whatever fails, nothing
// of the dialogue goes out, its state and the status line stay as they were,
// and the tray icon tells why, with the certificate's fingerprint.
#include <QTcpSocket>
#include <QTest>

#include "settings/Form1.h"
#include "support/DovecotServer.h"
#include "support/NotificationAreaSeam.h"
#include "support/ScriptedPop3Server.h"
#include "support/TestAuthority.h"
#include "support/ToolkitSeams.h"

namespace {
const QString user = QStringLiteral("tester");
const QString password = QStringLiteral("secret");
const int replyTimeoutMs = 10000;
const QString tlsReason = QStringLiteral("安全な接続ができません: ");

// A settings window filled in and in the tray, in the state START leaves it.
struct Checker {
    Form1 form;
    int arrivals = 0;
    explicit Checker(const QString& server) {
        form.show();
        form.Text1.setText(server);
        form.Text2.setText(user);
        form.Text3.setText(password);
        form.Label5.setCaption(QStringLiteral("メールは届いていません"));  // the last result
        form.State.DialogState = QStringLiteral("connect");
        form.SystemTray_In();
        auto handler = form.Winsock1.DataArrival;
        form.Winsock1.DataArrival = [this, handler](qint32 bytes) {
            ++arrivals;
            handler(bytes);
        };
    }
    // Nothing of the dialogue happened: no arrival, no report, no state change.
    bool untouched(const seams::MessageBoxes& boxes) const {
        return arrivals == 0 && boxes.shown.isEmpty() &&
               form.State.DialogState == QStringLiteral("connect") && form.State.ErrorStage.isEmpty() &&
               form.State.ReplyText.isEmpty() &&
               form.Label5.caption() == QStringLiteral("メールは届いていません");
    }
};

QString serverField(bool implicitTls, const DovecotServer& server) {
    return implicitTls ? server.address() + QStringLiteral(":995") : server.address();
}
}  // namespace

class TestTls : public QObject {
    Q_OBJECT

private slots:
    void fixtureRefusesPasswordsInTheClear();
    void wholeCheckRunsUnderTls_data();
    void wholeCheckRunsUnderTls();
    void refusedCertificateSendsNothing_data();
    void refusedCertificateSendsNothing();
    void failedStlsHasNoFallback_data();
    void failedStlsHasNoFallback();
    void capaOnlyAfterAWholePositiveGreeting_data();
    void capaOnlyAfterAWholePositiveGreeting();
    void serverFieldOfNoFormIsAConnectionThatCannotBeMade();
};

void TestTls::fixtureRefusesPasswordsInTheClear() {
    TestAuthority authority;
    const auto certificate = authority.issue({QStringLiteral("IP:127.0.0.2")});
    QVERIFY2(certificate, qPrintable(authority.error()));
    DovecotServer server(user, password, 3);
    server.setTls({certificate->certificateFile, certificate->keyFile});
    QVERIFY2(server.start(), qPrintable(server.error()));

    QTcpSocket client;
    client.connectToHost(server.address(), static_cast<quint16>(server.port()));
    QVERIFY(client.waitForReadyRead(replyTimeoutMs));
    client.readAll();
    client.write("USER tester\r\n");
    QVERIFY(client.waitForReadyRead(replyTimeoutMs));
    QVERIFY(client.readAll().startsWith("-ERR [AUTH] Plaintext authentication disallowed"));
}

void TestTls::wholeCheckRunsUnderTls_data() {
    QTest::addColumn<bool>("implicitTls");
    QTest::addColumn<bool>("required");
    QTest::newRow("STLS, ssl = yes") << false << false;
    QTest::newRow("STLS, ssl = required") << false << true;
    QTest::newRow("port 995, ssl = yes") << true << false;
    QTest::newRow("port 995, ssl = required") << true << true;
}

void TestTls::wholeCheckRunsUnderTls() {
    QFETCH(bool, implicitTls);
    QFETCH(bool, required);

    TestAuthority authority;
    const auto certificate =
        authority.issue({QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.2")});
    QVERIFY2(certificate, qPrintable(authority.error()));
    DovecotServer server(user, password, 3);
    server.setTls({certificate->certificateFile, certificate->keyFile, required});
    QVERIFY2(server.start(), qPrintable(server.error()));
    seams::TrustedAuthority trust(authority.certificatePem());
    seams::PortRedirect plain(110, server.port());
    seams::PortRedirect tls(995, server.tlsPort());
    seams::MessageBoxes boxes;
    seams::NotificationArea tray;

    Checker checker(serverField(implicitTls, server));
    checker.form.Command3.Click();
    QTRY_VERIFY2_WITH_TIMEOUT(
        checker.form.Label5.caption() == QStringLiteral("メールが3通届いています"),
        qPrintable(checker.form.Label5.caption() + QStringLiteral("\nserver log:\n") + server.log()),
        replyTimeoutMs);
    QVERIFY(boxes.shown.isEmpty());
    QVERIFY(tray.notices.isEmpty());
    QTRY_VERIFY(server.log().contains(QStringLiteral("Logged out")));
    const QString log = server.log();
    QVERIFY2(log.contains(QRegularExpression(QStringLiteral("Login: user=<tester>, method=PLAIN, .*, TLS"))),
             qPrintable(log));
}

void TestTls::refusedCertificateSendsNothing_data() {
    QTest::addColumn<bool>("fromTrustedAuthority");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("days");
    QTest::addColumn<bool>("implicitTls");
    QTest::addColumn<QString>("reason");

    const QStringList right{QStringLiteral("IP:127.0.0.2")};
    const QStringList wrong{QStringLiteral("DNS:mail.example.org")};
    QTest::newRow("untrusted, STLS") << false << right << 30 << false
                                     << QStringLiteral(
                                            "The issuer certificate of a locally looked up "
                                            "certificate could not be found");
    QTest::newRow("wrong host name, STLS")
        << true << wrong << 30 << false
        << QStringLiteral("The host name did not match any of the valid hosts for this certificate");
    QTest::newRow("wrong host name, port 995")
        << true << wrong << 30 << true
        << QStringLiteral("The host name did not match any of the valid hosts for this certificate");
    QTest::newRow("expired, STLS") << true << right << -1 << false
                                   << QStringLiteral("The certificate has expired");
}

void TestTls::refusedCertificateSendsNothing() {
    QFETCH(bool, fromTrustedAuthority);
    QFETCH(QStringList, names);
    QFETCH(int, days);
    QFETCH(bool, implicitTls);
    QFETCH(QString, reason);

    TestAuthority trusted;
    TestAuthority other;
    const auto certificate = (fromTrustedAuthority ? trusted : other).issue(names, days);
    QVERIFY2(certificate, qPrintable(trusted.error() + other.error()));
    DovecotServer server(user, password, 3);
    server.setTls({certificate->certificateFile, certificate->keyFile});
    QVERIFY2(server.start(), qPrintable(server.error()));
    seams::TrustedAuthority trust(trusted.certificatePem());
    seams::PortRedirect plain(110, server.port());
    seams::PortRedirect tls(995, server.tlsPort());
    seams::MessageBoxes boxes;
    seams::NotificationArea tray;

    Checker checker(serverField(implicitTls, server));
    checker.form.Command3.Click();
    QTRY_COMPARE_WITH_TIMEOUT(tray.notices.size(), 1, replyTimeoutMs);
    const QString text = tray.notices.first().text;
    QVERIFY2(text.contains(tlsReason + reason), qPrintable(text));
    QVERIFY2(text.contains(certificate->fingerprint), qPrintable(text));
    QVERIFY(checker.untouched(boxes));

    // The server saw no login attempt: no USER, no PASS.
    QTRY_VERIFY_WITH_TIMEOUT(server.log().contains(QStringLiteral("Disconnected")), replyTimeoutMs);
    const QString log = server.log();
    QVERIFY2(log.contains(QStringLiteral("no auth attempts")) && !log.contains(user), qPrintable(log));
}

void TestTls::failedStlsHasNoFallback_data() {
    QTest::addColumn<QByteArray>("answerToStls");
    QTest::addColumn<QByteArray>("thenServerSends");  // once the client has begun TLS; empty: it closes
    QTest::addColumn<QString>("reason");

    QTest::newRow("STLS refused") << QByteArray("-ERR not now\r\n") << QByteArray()
                                  << QStringLiteral(
                                         "the server offered STLS and then refused it: -ERR not now");
    QTest::newRow("closed in the handshake") << QByteArray("+OK Begin TLS\r\n") << QByteArray() << QString();
    QTest::newRow("garbage instead of TLS")
        << QByteArray("+OK Begin TLS\r\n") << QByteArray("+OK this is no TLS record\r\n") << QString();
}

void TestTls::failedStlsHasNoFallback() {
    QFETCH(QByteArray, answerToStls);
    QFETCH(QByteArray, thenServerSends);
    QFETCH(QString, reason);

    ScriptedPop3Server server({"+OK ready\r\n", answerToStls});
    server.setCapabilities({"USER", "STLS"});
    seams::PortRedirect redirect(110, server.port());
    seams::MessageBoxes boxes;
    seams::NotificationArea tray;

    Checker checker(QStringLiteral("127.0.0.1"));
    checker.form.Command3.Click();
    QTRY_VERIFY(server.transcript().startsWith("CAPA\r\nSTLS\r\n"));
    if (answerToStls.startsWith("+OK")) {
        // The client's first TLS record follows the answer.
        QTRY_VERIFY(server.transcript().size() > QByteArray("CAPA\r\nSTLS\r\n").size());
        if (thenServerSends.isEmpty())
            server.closeClient();
        else
            server.send(thenServerSends);
    }

    QTRY_COMPARE_WITH_TIMEOUT(tray.notices.size(), 1, replyTimeoutMs);
    const QString text = tray.notices.first().text;
    QVERIFY2(text.contains(tlsReason + reason), qPrintable(text));
    QTRY_VERIFY(!server.clientConnected());
    QVERIFY(!server.transcript().contains("USER"));
    QVERIFY(!server.transcript().contains("PASS"));
    QVERIFY(checker.untouched(boxes));
    QCOMPARE(server.connections(), 1);  // and no second try in the clear
}

void TestTls::capaOnlyAfterAWholePositiveGreeting_data() {
    QTest::addColumn<QString>("serverField");
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QList<QByteArray>>("capabilities");  // empty: CAPA refused
    QTest::addColumn<QByteArray>("transcript");

    const QList<QByteArray> refused;
    const QString host = QStringLiteral("127.0.0.1");
    QTest::newRow("CAPA refused") << host << QByteArray("+OK ready\r\n") << refused
                                  << QByteArray("CAPA\r\nUSER tester\r\n");
    QTest::newRow("no STLS listed") << host << QByteArray("+OK ready\r\n")
                                    << QList<QByteArray>{"USER", "TOP", "SASL PLAIN"}
                                    << QByteArray("CAPA\r\nUSER tester\r\n");
    QTest::newRow("another port speaks as 110")
        << QStringLiteral("127.0.0.1:2110") << QByteArray("+OK ready\r\n") << refused
        << QByteArray("CAPA\r\nUSER tester\r\n");
    QTest::newRow("bare +OK line") << host << QByteArray("+OK\r\n") << refused
                                   << QByteArray("CAPA\r\nUSER tester\r\n");
    // Taken as it came once the answer time is up.
    QTest::newRow("+OK without line end")
        << host << QByteArray("+OK") << refused << QByteArray("USER tester\r\n");
    QTest::newRow("cut-off greeting")
        << host << QByteArray("+OK dov") << refused << QByteArray("USER tester\r\n");
    QTest::newRow("two lines") << host << QByteArray("+OK ready\r\n-ERR no\r\n") << refused
                               << QByteArray("USER tester\r\n");
    QTest::newRow("negative greeting") << host << QByteArray("-ERR go away\r\n") << refused << QByteArray();
}

void TestTls::capaOnlyAfterAWholePositiveGreeting() {
    QFETCH(QString, serverField);
    QFETCH(QByteArray, greeting);
    QFETCH(QList<QByteArray>, capabilities);
    QFETCH(QByteArray, transcript);

    ScriptedPop3Server server({greeting});
    if (!capabilities.isEmpty())
        server.setCapabilities(capabilities);
    seams::PortRedirect redirect(110, server.port());
    seams::PortRedirect other(2110, server.port());
    seams::AnswerTimeout quickly(500);
    seams::MessageBoxes boxes;
    seams::NotificationArea tray;

    Checker checker(serverField);
    checker.form.Command3.Click();
    QTRY_COMPARE(checker.arrivals, 1);
    QTest::qWait(100);  // room for anything more the client might send
    QCOMPARE(server.transcript(), transcript);
    QCOMPARE(checker.form.State.ReplyText, QString::fromLatin1(greeting));  // the greeting as it came
}

void TestTls::serverFieldOfNoFormIsAConnectionThatCannotBeMade() {
    ScriptedPop3Server server({"+OK ready\r\n"});
    seams::PortRedirect redirect(110, server.port());
    seams::MessageBoxes boxes;
    seams::NotificationArea tray;

    // START connects first and puts the icon into the tray afterwards: the
    // failure must come as an event later, as every other one does.
    Checker checker(QStringLiteral("127.0.0.1:abc"));
    checker.form.SystemTray_Out();
    checker.form.Text5.setText(QStringLiteral("10"));
    checker.form.Command1.Click();
    QTRY_COMPARE(tray.notices.size(), 1);
    QCOMPARE(tray.notices.first().text,
             QStringLiteral(
                 "サーバ「127.0.0.1:abc」に接続できません: サーバ名またはポート番号が正しくありません"));
    QCOMPARE(server.connections(), 0);
    QVERIFY(checker.untouched(boxes));
}

QTEST_MAIN(TestTls)
#include "tst_tls.moc"
