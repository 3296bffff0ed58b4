// Months of running in seconds: the real program checks a real Dovecot server
// on a cycle of 10 seconds under libfaketime, whose clock is moved while the
// program runs. Three programs run side by side, each with a server and a
// clock of its own:
// - one whose monotonic clock, on which the timers run, moves with the faked
//   time at ten times the real speed: forward by days, as after a long stall,
//   and the program stopped for two cycles while that clock runs on;
// - two whose time of day only is moved, at the real speed, while the
//   monotonic clock stays: set back by hours, as a clock change does, and
//   forward by days, as when a machine suspended for days resumes.
// Checking goes on at the cycle (the servers see the logins) and no message
// box appears. Without libfaketime or an X server the test is skipped and says
// why.
#include <QtTest>
#include <csignal>

#include "codec/mod_Encryption.h"
#include "support/DovecotServer.h"
#include "support/PelmoraProgram.h"
#include "support/StoredSettings.h"
#include "support/X11Desktop.h"

namespace {

X11Desktop* desktop = nullptr;
QString desktopProblem;

const QString libfaketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
const int speed = 10;          // faked seconds per real second, where the timers run faked
const int cycleSeconds = 10;   // the shortest cycle START takes
const int checksPerPhase = 2;  // checks that must follow each move of the clock
const int waitMs = 20000;      // for a program to come up and check on a busy machine

// The faked clock, read afresh by libfaketime at every call: an offset from
// the real time and a speed.
class FakeClock {
public:
    explicit FakeClock(int speed) : speed_(speed) { set(QStringLiteral("+0")); }
    QString file() const { return dir_.filePath(QStringLiteral("faketime")); }
    void set(const QString& offset) const {
        QFile timestamp(file());
        if (timestamp.open(QIODevice::WriteOnly))
            timestamp.write((offset + QStringLiteral(" x%1\n").arg(speed_)).toLatin1());
    }

private:
    int speed_;
    QTemporaryDir dir_;
};

// While it lives, programs started get the faked clock, the monotonic one too
// or the time of day only.
class FakedEnvironment {
public:
    FakedEnvironment(const FakeClock& clock, bool fakeMonotonic) : asanOptions_(qgetenv("ASAN_OPTIONS")) {
        qputenv("LD_PRELOAD", QFile::encodeName(libfaketime));
        qputenv("FAKETIME_TIMESTAMP_FILE", QFile::encodeName(clock.file()));
        qputenv("FAKETIME_NO_CACHE", "1");
        qputenv("FAKETIME_DONT_FAKE_MONOTONIC", fakeMonotonic ? "0" : "1");
        // AddressSanitizer's allocator reads the clock, under its own lock,
        // when it hands freed memory back to the system. Under libfaketime the
        // first read of the clock sets libfaketime up, which allocates: the
        // sanitized program would wait on that lock for ever, before main.
        // Keeping freed memory avoids the read; other programs ignore the option.
        qputenv("ASAN_OPTIONS", asanOptions_ + (asanOptions_.isEmpty() ? "" : ":") +
                                    "allocator_release_to_os_interval_ms=-1");
    }
    ~FakedEnvironment() {
        for (const char* name :
             {"LD_PRELOAD", "FAKETIME_TIMESTAMP_FILE", "FAKETIME_NO_CACHE", "FAKETIME_DONT_FAKE_MONOTONIC"})
            qunsetenv(name);
        if (asanOptions_.isEmpty())
            qunsetenv("ASAN_OPTIONS");
        else
            qputenv("ASAN_OPTIONS", asanOptions_);
    }

private:
    QByteArray asanOptions_;
};

// The program checking every cycle from its stored settings, under a clock of
// its own, against a server of its own.
struct ClockedProgram {
    explicit ClockedProgram(bool fakeMonotonic) : clock(fakeMonotonic ? speed : 1) {
        if (!server.start())
            return;
        settings.write({{"19", QStringLiteral("127.0.0.1:%1").arg(server.port())},
                        {"21", "tester"},
                        {"16", mod_Encryption::scrambled("secret", mod_Encryption::Separator)},
                        {"3", QString::number(cycleSeconds)},
                        {"9", "0"},
                        {"14", "0"},
                        {"18", "1"}});
        const FakedEnvironment faked(clock, fakeMonotonic);
        program = std::make_unique<PelmoraProgram>();
    }
    int logins() const { return server.log().count(QStringLiteral("Login: user=<tester>")); }

    DovecotServer server{QStringLiteral("tester"), QStringLiteral("secret"), 3};
    StoredSettings settings;
    FakeClock clock;
    std::unique_ptr<PelmoraProgram> program;
};

// The program's message boxes: every one of them has a title ending in "Error".
QStringList errorBoxes() { return X11Desktop::visibleWindows(QStringLiteral("Error$")); }

}  // namespace

class ClockTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void checkingGoesOnWhenTheClockMoves();
};

void ClockTest::initTestCase() {
    if (!desktop->serverRunning())
        QSKIP(qPrintable("no X server could be started: " + desktopProblem));
    QVERIFY2(desktopProblem.isEmpty(), qPrintable(desktopProblem));
    if (!QFile::exists(libfaketime))
        QSKIP("libfaketime is not installed (scripts/setup installs the Debian package faketime)");
}

void ClockTest::checkingGoesOnWhenTheClockMoves() {
    // The time of day moved once START's check is in: the next check still
    // comes one cycle later.
    ClockedProgram setBack(false), resumed(false);
    const QList<std::pair<ClockedProgram*, QString>> timeOfDayMoves = {{&setBack, QStringLiteral("-2h")},
                                                                       {&resumed, QStringLiteral("+3d")}};
    for (const auto& [clocked, offset] : timeOfDayMoves) {
        QVERIFY2(clocked->program, qPrintable(clocked->server.error()));
        const QString startProblem = clocked->program->waitUntilRunning();
        QVERIFY2(startProblem.isEmpty(), qPrintable(startProblem));
        QTRY_VERIFY_WITH_TIMEOUT(clocked->logins() >= 1, waitMs);
        QVERIFY(clocked->program->hasLoaded(libfaketime));
        clocked->clock.set(offset);
    }
    QElapsedTimer sinceTimeOfDayMoved;
    sinceTimeOfDayMoved.start();

    ClockedProgram moved(true);
    QVERIFY2(moved.program, qPrintable(moved.server.error()));
    const QString startProblem = moved.program->waitUntilRunning();
    QVERIFY2(startProblem.isEmpty(), qPrintable(startProblem));
    QVERIFY(moved.program->hasLoaded(libfaketime));
    const int realCycleMs = cycleSeconds * 1000 / speed;
    struct Move {
        const char* what;
        QString offset;  // of the faked clock from the real one
        int stopCycles;  // cycles the program is stopped for after the move
    };
    const QList<Move> moves = {{"start", QStringLiteral("+0"), 0},
                               {"forward 3 days", QStringLiteral("+3d"), 0},
                               {"stopped for 2 cycles", QStringLiteral("+3d"), 2}};
    for (const Move& move : moves) {
        moved.clock.set(move.offset);
        if (move.stopCycles > 0) {
            moved.program->sendSignal(SIGSTOP);
            QTest::qWait(move.stopCycles * realCycleMs);
            moved.program->sendSignal(SIGCONT);
        }
        // The first move counts START's check too.
        const int before = &move == &moves.first() ? 0 : moved.logins();
        QElapsedTimer phase;
        phase.start();
        QTRY_VERIFY2_WITH_TIMEOUT(
            moved.logins() >= before + checksPerPhase,
            qPrintable(
                QStringLiteral("%1: %2 checks after the move").arg(move.what).arg(moved.logins() - before)),
            checksPerPhase * realCycleMs + waitMs);
        QVERIFY2(errorBoxes().isEmpty(), move.what);
        qInfo("%s: %d checks in %lld ms (%d ms at the cycle)", move.what, checksPerPhase, phase.elapsed(),
              checksPerPhase * realCycleMs);
    }

    for (const auto& [clocked, offset] : timeOfDayMoves) {
        const QString what = QStringLiteral("time of day moved %1").arg(offset);
        QTRY_VERIFY2_WITH_TIMEOUT(clocked->logins() >= 2,
                                  qPrintable(what + QStringLiteral(": no check after it")),
                                  cycleSeconds * 1000 + waitMs);
        QVERIFY2(errorBoxes().isEmpty(), qPrintable(what));
        qInfo("%s: the next check within %lld ms (%d ms at the cycle)", qPrintable(what),
              sinceTimeOfDayMoved.elapsed(), cycleSeconds * 1000);
    }

    for (ClockedProgram* clocked : {&moved, &setBack, &resumed}) {
        clocked->program->sendSignal(SIGTERM);
        QVERIFY(clocked->program->waitForEnd());
        QVERIFY2(clocked->program->endedWithStatusZero(), qPrintable(clocked->program->standardError()));
    }
}

int main(int argc, char* argv[]) {
    X11Desktop x11;
    desktopProblem = x11.start();
    desktop = &x11;
    QCoreApplication app(argc, argv);
    ClockTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clock.moc"
