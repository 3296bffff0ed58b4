// The settings window's POP3 dialogue against a real Dovecot POP3 server. Dovecot
// answers USER with a bare "+OK" and the line end, which the dialogue must take
// as positive to get as far as PASS.
#include <QTest>

#include "settings/Form1.h"
#include "support/DovecotServer.h"
#include "support/ToolkitSeams.h"

namespace {
const QString user = QStringLiteral("tester");
const QString password = QStringLiteral("secret");
// Dovecot holds back the answer to a failed login: about half a second as the
// fixture sets it up, 2 seconds and more by default.
const int replyTimeoutMs = 10000;
}  // namespace

class TestDovecot : public QObject {
    Q_OBJECT

private slots:
    void checkLogsInAndAsksForStatus_data();
    void checkLogsInAndAsksForStatus();
};

void TestDovecot::checkLogsInAndAsksForStatus_data() {
    QTest::addColumn<QString>("typedPassword");
    QTest::addColumn<QString>("replyStart");
    QTest::addColumn<QString>("dialogState");
    QTest::addColumn<QString>("errorStage");

    // USER, PASS and STAT go through; the reply to STAT carries the message count.
    QTest::newRow("right password") << password << QStringLiteral("+OK 3 ") << QStringLiteral("allOK")
                                    << QStringLiteral("allOK");
    // The negative reply to PASS sends the dialogue back to "connect" and is blamed on PASS.
    QTest::newRow("wrong password") << QStringLiteral("wrong") << QStringLiteral("-ERR")
                                    << QStringLiteral("connect") << QStringLiteral("stat");
}

void TestDovecot::checkLogsInAndAsksForStatus() {
    QFETCH(QString, typedPassword);
    QFETCH(QString, replyStart);
    QFETCH(QString, dialogState);
    QFETCH(QString, errorStage);

    // A server of its own for each row: Dovecot slows down every later login
    // from an address that has failed one.
    DovecotServer server(user, password, 3);
    QVERIFY2(server.start(), qPrintable(server.error()));
    seams::PortRedirect toServer(110, server.port());
    seams::MessageBoxes boxes;  // closes an error report at once instead of waiting for a click

    Form1 form;
    form.show();
    form.Text1.setText(QStringLiteral("127.0.0.1"));
    form.Text2.setText(user);
    form.Text3.setText(typedPassword);
    form.State.DialogState = QStringLiteral("connect");  // as START leaves it
    QTest::mouseClick(form.Command3.widget(), Qt::LeftButton);

    QTRY_VERIFY2_WITH_TIMEOUT(form.State.ReplyText.startsWith(replyStart),
                              qPrintable(QStringLiteral("last reply: ") + form.State.ReplyText +
                                         QStringLiteral("\nserver log:\n") + server.log()),
                              replyTimeoutMs);
    QCOMPARE(form.State.DialogState, dialogState);
    QCOMPARE(form.State.ErrorStage, errorStage);
}

QTEST_MAIN(TestDovecot)
#include "tst_dovecot.moc"
