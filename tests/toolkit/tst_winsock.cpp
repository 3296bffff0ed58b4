// The end of a session: a connection closed after QUIT waits for the server's
// answer (a second at most) and then closes gracefully, instead of cutting the
// server off while it answers.
#include <QtTest>

#include "support/ScriptedPop3Server.h"
#include "support/ToolkitSeams.h"
#include "toolkit/Winsock.h"

class WinsockTest : public QObject {
    Q_OBJECT

private slots:
    void closeAfterQuitWaitsForTheAnswer_data();
    void closeAfterQuitWaitsForTheAnswer();
};

void WinsockTest::closeAfterQuitWaitsForTheAnswer_data() {
    QTest::addColumn<bool>("answered");
    QTest::newRow("QUIT answered") << true;
    QTest::newRow("QUIT never answered") << false;
}

void WinsockTest::closeAfterQuitWaitsForTheAnswer() {
    QFETCH(bool, answered);

    seams::StateFolder state;
    ScriptedPop3Server server({"+OK ready\r\n"});
    seams::PortRedirect redirect(110, server.port());
    toolkit::Winsock socket;
    int arrivals = 0;
    socket.DataArrival = [&](qint32) {
        QString data;
        socket.GetData(data);
        ++arrivals;
    };
    socket.Connect(QStringLiteral("127.0.0.1"), 110);
    QTRY_COMPARE(arrivals, 1);

    socket.SendData(QStringLiteral("QUIT\r\n"));
    socket.Close();
    QTRY_VERIFY(server.transcript().endsWith("QUIT\r\n"));
    QTest::qWait(200);
    QVERIFY(server.clientConnected());  // still there for the answer
    if (answered)
        server.send("+OK bye\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(!server.clientConnected(), 3000);
    QCOMPARE(arrivals, 1);  // the answer is not the dialogue's
}

QTEST_MAIN(WinsockTest)
#include "tst_winsock.moc"
