// Which greetings the socket answers with CAPA before the dialogue: one whole
// positive line and nothing after it. A greeting shorter than a line end has
// none, which the sanitizer build's checks of Qt see when it is taken for one.
#include <QTest>

#include "toolkit/internal/Pop3Negotiation.h"

class Pop3NegotiationTest : public QObject {
    Q_OBJECT

private slots:
    void wholePositiveGreeting_data();
    void wholePositiveGreeting();
};

void Pop3NegotiationTest::wholePositiveGreeting_data() {
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<bool>("whole");

    QTest::newRow("with text") << QByteArray("+OK ready\r\n") << true;
    QTest::newRow("bare") << QByteArray("+OK\r\n") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("one byte") << QByteArray("+") << false;
    QTest::newRow("line end alone") << QByteArray("\r\n") << false;
    QTest::newRow("cut short") << QByteArray("+OK ready") << false;
    QTest::newRow("two lines") << QByteArray("+OK a\r\n+OK b\r\n") << false;
    QTest::newRow("negative") << QByteArray("-ERR\r\n") << false;
}

void Pop3NegotiationTest::wholePositiveGreeting() {
    QFETCH(QByteArray, greeting);
    QFETCH(bool, whole);
    QCOMPARE(toolkit::internal::isWholePositiveGreeting(greeting), whole);
}

QTEST_APPLESS_MAIN(Pop3NegotiationTest)
#include "tst_pop3negotiation.moc"
