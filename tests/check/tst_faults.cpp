// Faults of the server and the network, one table: each row ends with no crash
// and no hang, the dialogue's state inside its words, only the dialogue's
// commands sent, and the message box that the dialogue's tables give, or none.
#include <unistd.h>
#include <QTcpServer>
#include <QtTest>
#include <functional>

#include "support/CheckFixture.h"

namespace {

using Scenario = std::function<void(CheckFixture&)>;

// fault() accepts "connect" as a DialogState but not as an ErrorStage, which is why there are two
// lists. A row that expects "*" is still held to them.
const QStringList dialogueWords{"", "connect", "user", "pass", "stat", "allOK"};
const QStringList stageWords{"", "user", "pass", "stat", "allOK"};
const QStringList reportTitles{"Exception Error", "User Error", "Pass Error", "Stat Error"};

// Port 0 lets the system pick a free port. The probe stops listening when it goes out of scope, so
// a connection to the returned number is refused. Nothing reserves the port afterwards, so use it
// at once.
int closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident size in pages. A line that begins "5000 1200"
    // gives 1200, and with pages of 4096 bytes that makes 4,915,200. A missing field counts as 0.
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// While it lives, counts the read notifications of the program's sockets (not
// those of the scripted server, which descend from its listening socket).
struct ClientSocketWakeups : QObject {
    int wakeups = 0;
    // A filter on the application sees the events of the objects in its thread before their
    // receivers do, so no socket has to be known here.
    ClientSocketWakeups() { qApp->installEventFilter(this); }
    ~ClientSocketWakeups() override { qApp->removeEventFilter(this); }
    // Returns false on every path: the events are counted, not swallowed, and the sockets work on
    // as usual.
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::SockAct)
            return false;
        // The walk starts at the receiver, a socket notifier, and climbs its parents. A connection
        // accepted by a QTcpServer is a child of that server, so its notifier ends up there and is
        // left out.
        for (QObject* above = receiver; above; above = above->parent())
            if (qobject_cast<QTcpServer*>(above))
                return false;
        ++wakeups;
        return false;
    }
};

// Waits until nothing has arrived for a while.
void settle(CheckFixture& fixture) {
    // No count of arrivals is -1, so at least one wait takes place. If data arrives during it, the
    // counts differ and another 300 ms follow.
    int arrivals = -1;
    while (arrivals != fixture.arrivals) {
        arrivals = fixture.arrivals;
        QTest::qWait(300);
    }
}

}  // namespace

// A test column stores its values in a QVariant, which has to know the type. The macro belongs at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Scenario)

class FaultsTest : public QObject {
    Q_OBJECT

private slots:
    void fault_data();
    void fault();
};

// The rows only store their scenarios. fault() calls them later with a fresh fixture, so seams
// made inside a scenario last until that scenario returns.
void FaultsTest::fault_data() {
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<QString>("dialogAfter");  // "*" for any of the words
    QTest::addColumn<QString>("stageAfter");
    QTest::addColumn<QStringList>("reports");  // {"*"}: at most one, of the tables

    const QString any = QStringLiteral("*");
    const QStringList none;

    QTest::newRow("refused") << Scenario([](CheckFixture& f) {
        // The redirect ends with the scenario, so the row waits for the notice before it returns.
        seams::PortRedirect toClosedPort(110, closedPort());
        f.form.Command3.Click();
        QTRY_COMPARE(f.tray.notices.size(), 1);
    }) << "connect"
                             << "" << none;
    QTest::newRow("no such host") << Scenario([](CheckFixture& f) {
        f.form.Text1.setText(QString());
        f.form.Command3.Click();
        QTRY_COMPARE(f.tray.notices.size(), 1);
    }) << "connect"
                                  << "" << none;
    QTest::newRow("closed after the greeting") << Scenario([](CheckFixture& f) {
        // The state words run one step ahead of the replies: once the greeting is answered with
        // USER, both say "pass". Losing the connection leaves them there, and the next two rows
        // move on to "stat" and "allOK" in the same way.
        QVERIFY(f.play({"+OK ready\r\n"}));
        f.server.closeClient();
        QTRY_COMPARE(f.tray.notices.size(), 1);
    }) << "pass"
                                               << "pass" << none;
    QTest::newRow("closed after USER") << Scenario([](CheckFixture& f) {
        QVERIFY(f.play({"+OK ready\r\n", "+OK\r\n"}));
        f.server.closeClient();
        QTRY_COMPARE(f.tray.notices.size(), 1);
    }) << "stat"
                                       << "stat" << none;
    QTest::newRow("closed after PASS") << Scenario([](CheckFixture& f) {
        QVERIFY(f.play({"+OK ready\r\n", "+OK\r\n", "+OK\r\n"}));
        f.server.closeClient();
        QTRY_COMPARE(f.tray.notices.size(), 1);
    }) << "allOK"
                                       << "allOK" << none;
    // The first part of the reply to STAT is taken as the whole reply.
    QTest::newRow("closed in the middle of a reply") << Scenario([](CheckFixture& f) {
        QVERIFY(f.play({"+OK ready\r\n", "+OK\r\n", "+OK\r\n", "+OK 3"}));
        f.server.closeClient();
        QCOMPARE(f.form.Label5.caption(), QStringLiteral("メールが3通届いています"));
    }) << "connect"
                                                     << "" << none;
    QTest::newRow("never answers") << Scenario([](CheckFixture& f) {
        // The short answer time also covers the second check below, whose greeting therefore has
        // to come within 200 ms.
        seams::AnswerTimeout quickly(200);
        f.form.Command3.Click();
        QTRY_COMPARE(f.tray.notices.size(), 1);
        // The next check still gets through.
        QVERIFY(f.play({"+OK ready\r\n"}));
        QCOMPARE(f.server.received(), QByteArray("USER alice\r\n"));
    }) << "pass"
                                   << "pass" << none;
    QTest::newRow("50 MB in one go") << Scenario([](CheckFixture& f) {
        QVERIFY(f.play({}));
        // 50 << 20 is 52,428,800 bytes of filler. The row does not fix how the dialogue takes
        // them, so it accepts any of the words and at most one report.
        f.server.send("+OK " + QByteArray(50 << 20, 'x') + "\r\n");
        settle(f);
    }) << any << any << QStringList{any};
    // The greeting is read to its line end before the dialogue sees it.
    QTest::newRow("one byte at a time") << Scenario([](CheckFixture& f) {
        QVERIFY(f.play({}));
        f.server.drip("+OK ready\r\n");
        settle(f);
        QCOMPARE(f.server.received(), QByteArray("USER alice\r\n"));
    }) << "pass"
                                        << "pass" << none;
    QTest::newRow("NUL and bytes of no character") << Scenario([](CheckFixture& f) {
        // The length is given because the bytes hold a NUL, at which a plain C string would end.
        // It counts 4 for "+OK ", 1 for the NUL, 4 for the high bytes and 2 for the line end: 11.
        QVERIFY(f.play({QByteArray("+OK \0\xFF\x80\xA0\xFD\r\n", 11)}));
        QCOMPARE(f.server.received(), QByteArray("USER alice\r\n"));
    }) << "pass"
                                                   << "pass" << none;
    QTest::newRow("greeting of 100,000 lines") << Scenario([](CheckFixture& f) {
        QVERIFY(f.play({}));
        f.server.send(QByteArray("+OK x\r\n").repeated(100000));
        settle(f);
    }) << any << any << QStringList{any};
    QTest::newRow("capability list without end") << Scenario([](CheckFixture& f) {
        f.server.setCapabilities(QList<QByteArray>(100000, "X-FILLER"));
        QVERIFY(f.play({}));
        f.server.send("+OK ready\r\n");
        QTRY_COMPARE(f.tray.notices.size(), 1);
        QVERIFY(f.tray.notices.first().text.endsWith(QStringLiteral("too long")));
        // Not even the greeting reached the dialogue: it is held back until the question about TLS
        // is settled.
        QCOMPARE(f.arrivals, 0);
    }) << "connect"
                                                 << "" << none;
    QTest::newRow("answer to STLS without end") << Scenario([](CheckFixture& f) {
        f.server.setCapabilities({"STLS"});
        QVERIFY(f.play({}));
        // The greeting is sent by hand below, so the first scripted reply answers STLS. It is
        // 102,400 bytes without a line end.
        f.server.setReplies({QByteArray(100 << 10, 'x')});  // in place of the answer to STLS
        f.server.send("+OK ready\r\n");
        QTRY_COMPARE(f.tray.notices.size(), 1);
        QVERIFY(f.tray.notices.first().text.endsWith(QStringLiteral("too long")));
        QCOMPARE(f.arrivals, 0);
        QCOMPARE(f.server.transcript(), QByteArray("CAPA\r\nSTLS\r\n"));
    }) << "connect"
                                                << "" << none;
    QTest::newRow("connection reset") << Scenario([](CheckFixture& f) {
        QVERIFY(f.play({"+OK ready\r\n"}));
        f.server.resetClient();
        QTRY_COMPARE(f.tray.notices.size(), 1);
    }) << "pass"
                                      << "pass" << none;
    // While the report waits for the user, the socket stops taking data: TCP
    // holds the server back, and memory stays bounded.
    QTest::newRow("sending on while an error box is open") << Scenario([](CheckFixture& f) {
        QVERIFY(f.play({"+OK ready\r\n"}));
        seams::MessageBoxes boxes(/*keepOpen=*/true);
        // Taken before the flood, so that the difference below is growth caused by the flood and
        // not the size of the test program.
        const qint64 before = residentBytes();
        qint64 sent = 0, grown = 0;
        int wakeups = 0;
        // Set before the failing reply is sent, because the open box holds up the code that showed
        // it. The timer fires in the box's own event loop, floods the socket, measures and then
        // closes the box.
        QTimer::singleShot(200, [&] {
            sent = f.server.flood(QByteArray(64 << 10, 'x'), qint64(256) << 20);
            grown = residentBytes() - before;
            // Held back by TCP, the socket is not woken again and again.
            ClientSocketWakeups counted;
            QTest::qWait(2000);
            wakeups = counted.wakeups;
            boxes.closeOpenBox();
        });
        f.server.send("-ERR no such user\r\n");
        // Both conditions are needed: before the box appears, none is open either. The wait also
        // keeps the local variables alive that the timer's function writes to.
        QTRY_VERIFY_WITH_TIMEOUT(boxes.shown.size() == 1 && !boxes.isOpen(), 60000);
        QCOMPARE(boxes.shown.first().title, QStringLiteral("User Error"));
        // The flood was to send 268,435,456 bytes; less than that shows that the server was
        // stopped on the way.
        QVERIFY2(sent < (qint64(256) << 20), qPrintable(QString::number(sent)));
        QVERIFY2(grown < (qint64(64) << 20), qPrintable(QString::number(grown)));
        // A notifier left on while data waits unread would fire on each pass of the event loop,
        // far more than 10 times in two seconds.
        QVERIFY2(wakeups < 10, qPrintable(QString::number(wakeups)));
    }) << "connect"
                                                           << "" << none;
}

void FaultsTest::fault() {
    QFETCH(Scenario, scenario);
    QFETCH(QString, dialogAfter);
    QFETCH(QString, stageAfter);
    QFETCH(QStringList, reports);

    CheckFixture fixture;
    Form1& form = fixture.form;
    fixture.setState(QStringLiteral("connect"), QString());
    form.SystemTray_In();  // as START leaves it: the notices need the icon
    scenario(fixture);
    // A failed check inside a scenario returns from the scenario alone, so the failure has to be
    // asked for here before the state is judged.
    if (QTest::currentTestFailed())
        return;

    const CheckState& s = form.State;
    QVERIFY2(dialogueWords.contains(s.DialogState), qPrintable(s.DialogState));
    QVERIFY2(stageWords.contains(s.ErrorStage), qPrintable(s.ErrorStage));
    // The head of the reply keeps its four characters whatever arrived, a short reply or none
    // included.
    QCOMPARE(s.ReplyHead.text().size(), 4);
    if (dialogAfter != QStringLiteral("*"))
        QCOMPARE(s.DialogState, dialogAfter);
    if (stageAfter != QStringLiteral("*"))
        QCOMPARE(s.ErrorStage, stageAfter);

    const QStringList titles = fixture.boxTitles();
    if (reports == QStringList{QStringLiteral("*")}) {
        QVERIFY(titles.size() <= 1);
        for (const QString& title : titles)
            QVERIFY2(reportTitles.contains(title), qPrintable(title));
    } else {
        // With an empty list this demands that no box was shown at all.
        QCOMPARE(titles, reports);
    }

    // Only the dialogue's commands went out, and the socket's STLS.
    for (const QByteArray& line : fixture.server.receivedLines()) {
        // "USER alice" is cut to "USER". CAPA is not on the list, although transcript() shows it
        // in the STLS row, so receivedLines() has to come without it.
        const QByteArray command = line.left(4);
        QVERIFY2(QList<QByteArray>({"USER", "PASS", "STAT", "QUIT", "STLS"}).contains(command), line.constData());
    }
}

QTEST_MAIN(FaultsTest)
#include "tst_faults.moc"
