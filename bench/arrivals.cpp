// Figures for large data arrivals, printed, not tested: how fast bytes of code
// page 932 become text, and what a 50 MB greeting from a peer costs the
// program's socket: time on the user-interface thread and memory above idle,
// with arrivals taken as they come and with arrivals held by a message box.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "support/ToolkitSeams.h"
#include "toolkit/CodePage.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Winsock.h"

namespace {

constexpr qsizetype greetingSize = 50 * 1024 * 1024;

// A kilobyte figure of /proc/self/status, such as VmRSS or VmHWM.
qint64 statusKiB(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qstrlen(name) + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts the peak of resident memory counting again from the present figure.
void resetPeakMemory() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

void conversionSpeed(const char* name, const QByteArray& bytes) {
    QElapsedTimer clock;
    clock.start();
    const QString text = toolkit::fromAnsi(bytes);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double megabytes = bytes.size() / (1024.0 * 1024.0);
    std::printf("  %-28s %8.1f ms per MB  %6.1f ns per byte  (%lld characters)\n", name,
                seconds * 1000 / megabytes, seconds * 1e9 / bytes.size(),
                static_cast<long long>(text.size()));
}

QByteArray repeated(const QByteArray& piece, qsizetype size) {
    QByteArray out;
    out.reserve(size);
    while (out.size() < size)
        out += piece;
    out.truncate(size);
    return out;
}

// A peer in a process of its own that accepts one connection, sends the
// greeting "+OK " + filler + CR LF, and then waits for the connection to end.
pid_t startPeer(char filler, quint16& port) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);

    const pid_t pid = fork();
    if (pid != 0) {
        close(listener);
        return pid;
    }
    const int connection = accept(listener, nullptr, nullptr);
    const QByteArray greeting = "+OK " + QByteArray(greetingSize, filler) + "\r\n";
    for (qsizetype sent = 0; sent < greeting.size();) {
        const ssize_t n = write(connection, greeting.constData() + sent, greeting.size() - sent);
        if (n <= 0)
            _exit(1);
        sent += n;
    }
    char drain[4096];
    while (read(connection, drain, sizeof drain) > 0) {
    }
    _exit(0);
}

// The socket of the settings window with a handler that takes each arrival as
// the dialogue does (all data waiting, as text, and its head), so the figures
// are those of the toolkit and not of a dialogue that would stop at the
// second arrival.
void greeting(const char* name, char filler, int heldForMs) {
    quint16 port = 0;
    const pid_t peer = startPeer(filler, port);
    seams::MessageBoxes boxes(/*keepOpen=*/true);
    toolkit::Winsock socket;
    QString replyText, replyHead;

    qint64 received = 0, arrivals = 0, onThreadNs = 0, longestNs = 0;
    socket.DataArrival = [&](qint32) {
        QElapsedTimer clock;
        clock.start();
        socket.GetData(replyText);
        replyHead = replyText.left(4);
        const qint64 ns = clock.nsecsElapsed();
        onThreadNs += ns;
        longestNs = qMax(longestNs, ns);
        received += replyText.size();
        ++arrivals;
    };

    QTest::qWait(50);
    const qint64 idle = statusKiB("VmRSS:");
    resetPeakMemory();
    QElapsedTimer wall;
    wall.start();
    socket.Connect(QStringLiteral("127.0.0.1"), port);
    if (heldForMs > 0) {
        QTimer::singleShot(heldForMs, [&] { boxes.closeOpenBox(); });
        toolkit::MsgBox(QStringLiteral("held"));
    }
    const qint64 expected = greetingSize + 6;
    for (int i = 0; i < 6000 && received < expected; ++i)
        QTest::qWait(5);
    const qint64 wallMs = wall.elapsed();
    const qint64 peak = statusKiB("VmHWM:");

    std::printf(
        "  %-28s %s: %lld arrivals, on the thread %.2f s (longest arrival %.3f s), "
        "%lld ms to the last byte, peak memory %.1f MB above idle\n",
        name, received == expected ? "whole" : "INCOMPLETE", static_cast<long long>(arrivals),
        onThreadNs / 1e9, longestNs / 1e9, static_cast<long long>(wallMs), (peak - idle) / 1024.0);
    socket.Close();
    waitpid(peer, nullptr, 0);
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::printf("Conversion of code page 932 bytes to text, 16 MB each:\n");
    constexpr qsizetype size = 16 * 1024 * 1024;
    conversionSpeed("ASCII", repeated("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n", size));
    conversionSpeed("Japanese (double-byte)",
                    repeated(toolkit::toAnsi(QStringLiteral("メールサーバの準備ができました。")), size));
    conversionSpeed("half-width katakana", repeated(toolkit::toAnsi(QStringLiteral("ﾒｰﾙｻｰﾊﾞ")), size));
    QByteArray random(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(random.data()), size / 4);
    conversionSpeed("random bytes", random);
    conversionSpeed("0xFF bytes (no character)", QByteArray(size, '\xFF'));

    std::printf("A 50 MB greeting, received by the socket:\n");
    greeting("ASCII, taken as it comes", 'a', 0);
    greeting("0xFF, taken as it comes", '\xFF', 0);
    greeting("ASCII, held 2 s by a box", 'a', 2000);
    return 0;
}
