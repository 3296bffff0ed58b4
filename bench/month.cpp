// A month of a laptop's life in minutes: the real program checks a real
// Dovecot server every 6 minutes (a cycle of 5 分) under libfaketime, on a
// desktop and D-Bus buses of the bench's own, while a random schedule (seeded,
// the seed printed) makes mail arrive and another client fetch it, restarts the
// server and keeps it down a while, takes the network away and back (a fake
// NetworkManager), and suspends the machine for minutes to hours (a fake
// logind; the program is stopped meanwhile and its clocks stand still, as a
// sleeping machine's monotonic clock does).
//
// The program's clocks run at the real speed while it has a connection open,
// so that a check takes the time it takes and its answer timer means what it
// means; in between they are moved forward in steps shorter than the minute
// of its check timer, so that no tick is lost.
//
// It prints checks made against checks due, the error boxes shown (each one a
// false report: the password never changes), the passive notices shown per
// outage, and the longest time awake that the status line showed a count
// other than the mailbox's. bench/month runs it.
//   bench_month DAYS SEED
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "codec/mod_Encryption.h"
#include "support/DovecotServer.h"
#include "support/FakeLogind.h"
#include "support/FakeNetworkManager.h"
#include "support/PelmoraProgram.h"
#include "support/SessionBus.h"
#include "support/StatusNotifierHost.h"
#include "support/StoredSettings.h"
#include "support/X11Desktop.h"

namespace {

const QString libfaketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
constexpr double cycleSeconds = 6 * 60;  // "5 分" checks every 6 minutes
constexpr double minute = 60, hour = 3600, day = 86400;
constexpr double step = 50;  // seconds the idle program's clocks move at a time

// The desktop's notification service: counts the notices, by their text.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    std::map<QString, int> shown;  // by reason
    int total = 0;

public slots:
    uint Notify(const QString&, uint, const QString&, const QString&, const QString& body, const QStringList&,
                const QVariantMap&, int) {
        ++total;
        ++shown[body.section(QStringLiteral(": "), 1)];
        return uint(total);
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    void CloseNotification(uint) {}
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("bench");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("bench");
    }
};

// What happens to the machine and the mailbox, at a time of the month (seconds).
struct Event {
    enum Kind { MailArrives, MailFetched, ServerDown, ServerUp, NetworkDown, NetworkUp, Suspend } kind;
    double at;
    double length = 0;  // of a suspend
    int count = 0;      // of arriving messages
};

std::vector<Event> schedule(int days, QRandomGenerator& random) {
    auto uniform = [&random](double low, double high) {
        return low + random.generateDouble() * (high - low);
    };
    auto exponential = [&random](double mean) { return -mean * std::log(1 - random.generateDouble()); };
    std::vector<Event> events;
    const double end = days * day;
    for (double t = exponential(90 * minute); t < end; t += exponential(90 * minute))
        events.push_back({Event::MailArrives, t, 0, 1 + int(random.bounded(3))});
    for (double t = exponential(4 * hour); t < end; t += exponential(4 * hour))
        events.push_back({Event::MailFetched, t});
    for (double t = exponential(7 * day); t < end; t += exponential(7 * day)) {
        events.push_back({Event::ServerDown, t});
        events.push_back({Event::ServerUp, t + uniform(1 * minute, 20 * minute)});
    }
    for (double t = exponential(2.5 * day); t < end; t += exponential(2.5 * day)) {
        events.push_back({Event::NetworkDown, t});
        events.push_back({Event::NetworkUp, t + uniform(1 * minute, 45 * minute)});
    }
    for (int d = 0; d < days; ++d) {
        // The night, and a few short ones in the day.
        const double night = d * day + uniform(22 * hour, 24.5 * hour);
        events.push_back({Event::Suspend, night, uniform(6 * hour, 10 * hour)});
        for (int i = int(random.bounded(4)); i > 0; --i)
            events.push_back(
                {Event::Suspend, d * day + uniform(8 * hour, 20 * hour), uniform(5 * minute, 2 * hour)});
    }
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    return events;
}

// The faked clock of the program: an offset from the real time, which the
// bench moves forward. Written whole, read by the program at every call.
class FakeClock {
public:
    FakeClock() { set(0); }
    QString file() const { return dir_.filePath(QStringLiteral("faketime")); }
    void set(double offsetSeconds) const {
        QSaveFile timestamp(file());
        if (timestamp.open(QIODevice::WriteOnly)) {
            timestamp.write(QStringLiteral("+%1\n").arg(qint64(offsetSeconds)).toLatin1());
            timestamp.commit();
        }
    }

private:
    QTemporaryDir dir_;
};

class Month {
public:
    Month(int days, quint32 seed) : days_(days), random_(seed) {}
    int run();

private:
    double now() const { return real_.elapsed() / 1000.0 + moved_ + asleep_; }
    bool programConnected() const;
    void waitWhileConnected();
    void startProgram();
    void apply(const Event& event, bool asleep);
    void suspend(const Event& event, std::vector<Event>::const_iterator& next,
                 std::vector<Event>::const_iterator end);
    void readServerLog();
    void closeErrorBoxes();
    FakeNetworkManager::State networkState() const {
        return networkDown_ ? FakeNetworkManager::Disconnected : FakeNetworkManager::ConnectedGlobal;
    }
    // The server is out of reach while it is down and while the network is.
    void reach() {
        const bool reachable = !serverDown_ && !networkDown_;
        if (reachable == serverRunning_)
            return;
        serverRunning_ = reachable;
        if (reachable)
            server_.start();
        else
            server_.stop();
    }

    int days_;
    QRandomGenerator random_;
    FakeClock clock_;
    QElapsedTimer real_;
    double moved_ = 0;   // seconds the program's clocks were moved forward
    double asleep_ = 0;  // seconds of the month asleep
    double awake_ = 0;
    std::optional<double> networkConnectsAt_;  // after a resume

    DovecotServer server_{QStringLiteral("tester"), QStringLiteral("secret"), 0};
    StoredSettings settings_;
    std::optional<FakeLogind> logind_;
    std::optional<FakeNetworkManager> networkManager_;
    NotificationService notices_;
    std::optional<PelmoraProgram> program_;

    bool serverDown_ = false, networkDown_ = false, serverRunning_ = true;
    int mailbox_ = 0;  // messages in it now
    int shown_ = 0;    // the count of the last completed check; -1 after an error box
    double staleFor_ = 0, longestStale_ = 0, lastLook_ = 0;
    qint64 logRead_ = 0;
    int logins_ = 0, completed_ = 0, errorBoxes_ = 0, restarts_ = 0;
    int resumes_ = 0, networkReturns_ = 0, outages_ = 0;
    std::map<QString, int> boxTitles_;
};

void Month::startProgram() {
    qputenv("LD_PRELOAD", QFile::encodeName(libfaketime));
    qputenv("FAKETIME_TIMESTAMP_FILE", QFile::encodeName(clock_.file()));
    qputenv("FAKETIME_NO_CACHE", "1");
    qputenv("FAKETIME_DONT_FAKE_MONOTONIC", "0");
    program_.emplace();
    for (const char* name :
         {"LD_PRELOAD", "FAKETIME_TIMESTAMP_FILE", "FAKETIME_NO_CACHE", "FAKETIME_DONT_FAKE_MONOTONIC"})
        qunsetenv(name);
}

void Month::apply(const Event& event, bool asleep) {
    switch (event.kind) {
        case Event::MailArrives:
            server_.deliver(event.count);
            mailbox_ += event.count;
            return;
        case Event::MailFetched:
            server_.emptyMailbox();
            mailbox_ = 0;
            return;
        case Event::ServerDown:
        case Event::ServerUp:
            serverDown_ = event.kind == Event::ServerDown;
            outages_ += serverDown_;
            return reach();
        case Event::NetworkDown:
        case Event::NetworkUp:
            networkDown_ = event.kind == Event::NetworkDown;
            outages_ += networkDown_;
            networkReturns_ += !networkDown_ && !asleep;
            reach();
            // Asleep, NetworkManager sleeps too and tells nothing.
            if (!asleep)
                networkManager_->setState(networkState());
            return;
        case Event::Suspend:
            return;
    }
}

// The program is told, stopped, and let go again with its clocks where they
// stood; the month's events of the suspend happen meanwhile. On waking,
// NetworkManager connects and is there a few seconds later.
void Month::suspend(const Event& event, std::vector<Event>::const_iterator& next,
                    std::vector<Event>::const_iterator end) {
    networkManager_->setState(FakeNetworkManager::Asleep);
    logind_->prepareForSleep(true);
    waitWhileConnected();
    program_->sendSignal(SIGSTOP);
    const double wakeAt = event.at + event.length;
    for (; next != end && next->at < wakeAt; ++next)
        if (next->kind != Event::Suspend)
            apply(*next, true);
    asleep_ += event.length;
    program_->sendSignal(SIGCONT);
    logind_->prepareForSleep(false);
    ++resumes_;
    networkManager_->setState(FakeNetworkManager::Connecting);
    networkConnectsAt_ = now() + 3 + random_.bounded(8);
}

// A connection of the program's to the server: one of the system's TCP
// sockets whose far end is the server's port, connecting or connected.
bool Month::programConnected() const {
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    if (!tcp.open(QIODevice::ReadOnly))
        return false;
    const QByteArray port = QByteArray::number(server_.port(), 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : tcp.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[2].endsWith(":" + port) && (fields[3] == "01" || fields[3] == "02"))
            return true;
    }
    return false;
}

void Month::waitWhileConnected() {
    QElapsedTimer waited;
    waited.start();
    while (programConnected() && waited.elapsed() < 5000)
        QTest::qWait(1);
}

void Month::readServerLog() {
    QFile log(server_.logFile());
    if (!log.open(QIODevice::ReadOnly) || !log.seek(logRead_))
        return;
    static const QRegularExpression loggedOut(QStringLiteral("Disconnected: Logged out .* del=\\d+/(\\d+)"));
    const QByteArray text = log.readAll();
    // Only whole lines: the server may be writing the last one.
    const qsizetype whole = text.lastIndexOf('\n') + 1;
    for (const QByteArray& bytes : text.left(whole).split('\n')) {
        const QString line = QString::fromUtf8(bytes);
        logins_ += line.contains(QStringLiteral("Login: user=<tester>"));
        if (const QRegularExpressionMatch match = loggedOut.match(line); match.hasMatch()) {
            ++completed_;
            shown_ = match.captured(1).toInt();
        }
    }
    logRead_ += whole;
}

// Each box is counted, answered, and checking started again as the user
// would: the program closed and started anew.
void Month::closeErrorBoxes() {
    for (const QString& box : X11Desktop::visibleWindows(QStringLiteral("Error$"))) {
        ++errorBoxes_;
        QProcess name;
        name.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), box});
        name.waitForFinished();
        ++boxTitles_[QString::fromLocal8Bit(name.readAllStandardOutput()).trimmed()];
        shown_ = -1;
        X11Desktop::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), box,
                             QStringLiteral("key"), QStringLiteral("Return")});
        program_->sendSignal(SIGTERM);
        program_->waitForEnd();
        ++restarts_;
        startProgram();
    }
}

int Month::run() {
    if (!server_.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server_.error()));
        return 1;
    }
    settings_.write({{"19", QStringLiteral("127.0.0.1:%1").arg(server_.port())},
                     {"21", "tester"},
                     {"16", mod_Encryption::scrambled("secret", mod_Encryption::Separator)},
                     {"3", "5"},
                     {"9", "0"},
                     {"14", "1"},
                     {"18", "1"}});
    const QString systemBus = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    logind_.emplace(systemBus);
    networkManager_.emplace(systemBus, FakeNetworkManager::ConnectedGlobal);
    QDBusConnection session = QDBusConnection::sessionBus();
    session.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notices_,
                           QDBusConnection::ExportAllSlots);
    session.registerService(QStringLiteral("org.freedesktop.Notifications"));

    const std::vector<Event> events = schedule(days_, random_);
    real_.start();
    startProgram();
    auto next = events.cbegin();
    const double end = days_ * day;
    int reportedDay = 0;
    int rounds = 0;
    while (now() < end) {
        for (; next != events.cend() && next->at <= now(); ++next) {
            if (next->kind != Event::Suspend) {
                apply(*next, false);
                continue;
            }
            const Event sleep = *next++;
            suspend(sleep, next, events.cend());
            lastLook_ = now();
            break;
        }
        if (networkConnectsAt_ && *networkConnectsAt_ <= now()) {
            networkConnectsAt_.reset();
            networkManager_->setState(networkState());
        }
        // Whatever the last move started runs to its end at the real speed.
        QTest::qWait(3);
        waitWhileConnected();
        readServerLog();
        if (++rounds % 20 == 0)
            closeErrorBoxes();

        const double t = now();
        awake_ += t - lastLook_;
        staleFor_ = shown_ == mailbox_ ? 0 : staleFor_ + (t - lastLook_);
        longestStale_ = std::max(longestStale_, staleFor_);
        lastLook_ = t;
        if (int(t / day) > reportedDay) {
            reportedDay = int(t / day);
            std::fprintf(stderr, "day %d: %d checks, %d error boxes, %d notices\n", reportedDay, completed_,
                         errorBoxes_, notices_.total);
        }

        double move = step;
        if (next != events.cend())
            move = std::clamp(next->at - t, 0.0, step);
        if (networkConnectsAt_)
            move = std::clamp(*networkConnectsAt_ - t, 0.0, move);
        moved_ += move;
        clock_.set(moved_);
        // The program sleeps until its next timer by the clock it read; a
        // message on the bus wakes it to read the moved one.
        networkManager_->repeatState();
    }
    program_->sendSignal(SIGTERM);
    program_->waitForEnd();
    readServerLog();
    if (const QString said = program_->standardError(); !said.isEmpty())
        std::fprintf(stderr, "the program said:\n%s\n", qPrintable(said));

    const int due = int(awake_ / cycleSeconds);
    std::printf("| figure | value |\n|---|---|\n");
    std::printf("| simulated | %d days, %.1f of them awake, %d suspends, in %.0f s |\n", days_, awake_ / day,
                resumes_, real_.elapsed() / 1000.0);
    std::printf("| checks due at the cycle while awake | %d |\n", due);
    std::printf("| checks besides: resumes, network returns while awake | %d, %d |\n", resumes_,
                networkReturns_);
    std::printf("| checks made (logins) / completed | %d / %d |\n", logins_, completed_);
    std::printf("| error boxes shown | %d |\n", errorBoxes_);
    for (const auto& [title, count] : boxTitles_)
        std::printf("| - %s | %d |\n", qPrintable(title), count);
    std::printf("| outages (server down, network down) | %d |\n", outages_);
    std::printf("| notices shown | %d (%.2f per outage) |\n", notices_.total,
                outages_ ? double(notices_.total) / outages_ : 0.0);
    for (const auto& [reason, count] : notices_.shown)
        std::printf("| - %s | %d |\n", qPrintable(reason), count);
    std::printf("| longest time awake with a count other than the mailbox's | %.0f min |\n",
                longestStale_ / minute);
    std::printf("| program started again after a box | %d |\n", restarts_);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DAYS SEED\n", argv[0]);
        return 2;
    }
    if (!QFile::exists(libfaketime)) {
        std::fprintf(stderr,
                     "libfaketime is not installed (scripts/setup installs the Debian package faketime)\n");
        return 1;
    }
    X11Desktop x11;
    SessionBus session;
    SessionBus system(SessionBus::Kind::System);
    QTemporaryDir runtime;
    for (const QString& problem : {x11.start(), session.start(), system.start()}) {
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(problem));
            return 1;
        }
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QCoreApplication app(argc, argv);
    // A panel that speaks StatusNotifierItem, so that the notices go over D-Bus.
    StatusNotifierHost host;
    if (const QString problem = host.start(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    std::printf("seed %s\n\n", argv[2]);
    Month month(std::atoi(argv[1]), quint32(std::strtoul(argv[2], nullptr, 10)));
    return month.run();
}

#include "month.moc"
