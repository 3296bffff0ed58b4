// The forms of the server field: which host and port each names, and which
// name none (a connection that cannot be made).
#include <QTest>

#include "toolkit/internal/ServerAddress.h"

// Table-driven checks of how the server field's text is split into host and port, and of the name
// derived from a host for comparison with the certificate. A text that names no server gives an
// empty optional, not an error value, and a text without a port takes the default the caller
// passes. Each _data slot fills the rows for the slot of the same name, which fetches the columns
// by name.
class ServerAddressTest : public QObject {
    Q_OBJECT

private slots:
    void forms_data();
    void forms();
    void certificateName_data();
    void certificateName();
};

void ServerAddressTest::forms_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    const QString host = QStringLiteral("host");
    QTest::newRow("host") << host << true << host << 110;
    QTest::newRow("host:110") << QStringLiteral("host:110") << true << host << 110;
    QTest::newRow("host:995") << QStringLiteral("host:995") << true << host << 995;
    QTest::newRow("[::1]:995") << QStringLiteral("[::1]:995") << true << QStringLiteral("::1") << 995;
    QTest::newRow("[::1]") << QStringLiteral("[::1]") << true << QStringLiteral("::1") << 110;
    // Colons without brackets can belong to an IPv6 address, so the whole text is the host and the
    // 1 is no port. "host:1:2" below has two colons as well but is no address, and is refused.
    QTest::newRow("bare IPv6") << QStringLiteral("fe80::1") << true << QStringLiteral("fe80::1") << 110;
    QTest::newRow("host:65535") << QStringLiteral("host:65535") << true << host << 65535;
    // An empty field still parses, to an empty host with the default port.
    QTest::newRow("empty, refused only by START") << QString() << true << QString() << 110;

    // A colon promises a port: with none after it the text is refused and does not fall back to
    // 110.
    QTest::newRow("host:") << QStringLiteral("host:") << false << QString() << 0;
    QTest::newRow("host:0") << QStringLiteral("host:0") << false << QString() << 0;
    QTest::newRow("host:70000") << QStringLiteral("host:70000") << false << QString() << 0;
    QTest::newRow("host:abc") << QStringLiteral("host:abc") << false << QString() << 0;
    // A number parser that accepts a sign would read this as 110, so the port's characters need a
    // check of their own.
    QTest::newRow("host:+110") << QStringLiteral("host:+110") << false << QString() << 0;
    QTest::newRow(":110") << QStringLiteral(":110") << false << QString() << 0;
    QTest::newRow("host:1:2") << QStringLiteral("host:1:2") << false << QString() << 0;
    // Brackets are for IPv6 addresses only; a host name inside them is refused even with a good
    // port.
    QTest::newRow("[host]:110") << QStringLiteral("[host]:110") << false << QString() << 0;
    QTest::newRow("[::1]995") << QStringLiteral("[::1]995") << false << QString() << 0;
    // One past the largest port, 65535, which is accepted above.
    QTest::newRow("host:65536") << QStringLiteral("host:65536") << false << QString() << 0;
    // Worth 110 as a number, yet refused for the way it is written.
    QTest::newRow("host:000110") << QStringLiteral("host:000110") << false << QString() << 0;
}

void ServerAddressTest::forms() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, host);
    QFETCH(int, port);

    const auto address = toolkit::internal::parseServerAddress(text, 110);
    QCOMPARE(address.has_value(), valid);
    // Only a filled optional may be dereferenced, so for refused rows the host and port columns
    // are not compared.
    if (valid) {
        QCOMPARE(address->host, host);
        QCOMPARE(address->port, port);
    }
}

void ServerAddressTest::certificateName_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("name");
    QTest::newRow("host name") << QStringLiteral("mail.example.org") << QStringLiteral("mail.example.org");
    // Just the dot at the very end goes; those between the labels stay.
    QTest::newRow("with its final dot") << QStringLiteral("mail.example.org.") << QStringLiteral("mail.example.org");
    QTest::newRow("address") << QStringLiteral("127.0.0.2") << QStringLiteral("127.0.0.2");
    QTest::newRow("IPv6 address") << QStringLiteral("::1") << QStringLiteral("::1");
}

// The name the certificate must bear.
void ServerAddressTest::certificateName() {
    QFETCH(QString, host);
    QFETCH(QString, name);
    QCOMPARE(toolkit::internal::certificateNameOf(host), name);
}

QTEST_MAIN(ServerAddressTest)
#include "tst_serveraddress.moc"
