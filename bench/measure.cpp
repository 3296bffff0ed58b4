// Runs every measurement of bench/run in one go and prints the table in
// Markdown: the cost of a check, the start to the settings window, and the
// program idling in the tray, each beside its floor (and its peer, when one is
// installed). Figures only: it fails only when something cannot be run at all.
#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include "codec/mod_Encryption.h"
#include "support/DovecotServer.h"
#include "support/StoredSettings.h"
#include "support/X11Desktop.h"

namespace {

QString buildFolder;     // where the bench's programs and the program were built
QString tlsGroupAgreed;  // the key exchange of the checks under TLS, as OpenSSL names it

struct Row {
    QString figure, pelmora, other, ratio;
};
std::vector<Row> rows;

QString number(double value, int decimals = 1) { return QString::number(value, 'f', decimals); }

void addRow(const QString& figure, double pelmora, double other, const QString& unit, int decimals = 1) {
    rows.push_back({figure, number(pelmora, decimals) + unit, number(other, decimals) + unit,
                    other > 0 ? number(pelmora / other, 2) + QStringLiteral("×") : QStringLiteral("–")});
}

void note(const QString& figure, const QString& pelmora, const QString& other) {
    rows.push_back({figure, pelmora, other, QStringLiteral("–")});
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// 1. The check: the bench's own program prints "name value" lines.
void measureChecks() {
    QProcess latency;
    latency.start(buildFolder + QStringLiteral("/bench/bench_check_latency"), {QStringLiteral("200")});
    latency.waitForFinished(600000);
    std::map<QString, double> figures;
    for (const QByteArray& line : latency.readAllStandardOutput().split('\n'))
        if (const QList<QByteArray> parts = line.split(' '); parts.size() == 2) {
            if (parts[0] == "tls_group_agreed")
                tlsGroupAgreed = QString::fromLatin1(parts[1]);
            else
                figures[QString::fromLatin1(parts[0])] = parts[1].toDouble();
        }
    if (latency.exitCode() != 0 || figures.size() < 6) {
        note(QStringLiteral("check latency"), QStringLiteral("failed: ") + latency.readAllStandardError(),
             {});
        return;
    }
    const QString against = QStringLiteral(" (floor: blocking client)");
    addRow(QStringLiteral("check latency, median of 200") + against, figures["pelmora_check_median_ms"],
           figures["floor_check_median_ms"], QStringLiteral(" ms"), 2);
    addRow(QStringLiteral("check latency, 90th percentile") + against, figures["pelmora_check_p90_ms"],
           figures["floor_check_p90_ms"], QStringLiteral(" ms"), 2);
    addRow(QStringLiteral("CPU time per check, median") + against, figures["pelmora_check_cpu_ms"],
           figures["floor_check_cpu_ms"], QStringLiteral(" ms"), 3);
    // Under TLS, beside the TLS floor client, with the test authority in the
    // certificates folder and in the bundle that SSL_CERT_FILE names.
    for (const auto& [trust, trusted] : {std::pair{"folder", "the authority in the certificates folder"},
                                         {"bundle", "the authority in SSL_CERT_FILE's bundle"}})
        for (const auto& [way, how] : {std::pair{"stls", "through STLS"}, {"995", "on port 995"}}) {
            const QString name = QStringLiteral("_%1_%2_check").arg(QLatin1String(way), QLatin1String(trust));
            const QString beside = QStringLiteral(" (floor: OpenSSL client, one store a process; %1)")
                                       .arg(QLatin1String(trusted));
            addRow(
                QStringLiteral("check latency under TLS %1, median of 200").arg(QLatin1String(how)) + beside,
                figures[QStringLiteral("pelmora") + name + QStringLiteral("_median_ms")],
                figures[QStringLiteral("floor") + name + QStringLiteral("_median_ms")], QStringLiteral(" ms"),
                2);
            addRow(QStringLiteral("CPU time per check under TLS %1, median").arg(QLatin1String(how)) + beside,
                   figures[QStringLiteral("pelmora") + name + QStringLiteral("_cpu_ms")],
                   figures[QStringLiteral("floor") + name + QStringLiteral("_cpu_ms")], QStringLiteral(" ms"),
                   3);
        }
    // Signed in with OAuth 2.0, beside the password on the same server (STLS,
    // a Dovecot that asks an authorization server about each token).
    const QString besidePassword = QStringLiteral(" (beside: the password's check on the same server)");
    addRow(QStringLiteral("check latency signed in (OAuth 2.0), median of 200") + besidePassword,
           figures["pelmora_oauth_check_median_ms"], figures["pelmora_password_same_server_median_ms"],
           QStringLiteral(" ms"), 2);
    addRow(QStringLiteral("CPU time per check signed in (OAuth 2.0), median") + besidePassword,
           figures["pelmora_oauth_check_cpu_ms"], figures["pelmora_password_same_server_cpu_ms"],
           QStringLiteral(" ms"), 3);
    addRow(QStringLiteral("round trips of a check signed in (OAuth 2.0)") + besidePassword,
           figures["pelmora_oauth_check_round_trips"], figures["pelmora_password_same_server_round_trips"],
           {}, 1);
}

// 2. Start-up: from the start of the process to its first top-level window
// mapped, as the X server reports it.
class MapWatch {
public:
    MapWatch() : x_(xcb_connect(nullptr, nullptr)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(x_, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x_);
    }
    ~MapWatch() { xcb_disconnect(x_); }

    // Starts the program and gives the milliseconds until its window is
    // mapped, or -1 when none is within 10 seconds. The program is ended then.
    double timeToMap(const QString& program, const QProcessEnvironment& environment) {
        drain();
        QProcess process;
        process.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        process.start(program, {});
        double mapped = -1;
        std::vector<xcb_window_t> created;
        while (mapped < 0 && clock.elapsed() < 10000) {
            xcb_generic_event_t* event = xcb_poll_for_event(x_);
            if (!event) {
                QThread::usleep(200);
                continue;
            }
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                // Watch each new top-level window for its own map.
                const auto* create = reinterpret_cast<xcb_create_notify_event_t*>(event);
                const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(x_, create->window, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(x_);
                created.push_back(create->window);
            } else if (type == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (map->event == map->window &&
                    std::find(created.begin(), created.end(), map->window) != created.end())
                    mapped = clock.nsecsElapsed() / 1e6;
            }
            free(event);
        }
        process.kill();
        process.waitForFinished();
        return mapped;
    }

private:
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_))
            free(event);
    }
    xcb_connection_t* x_;
};

// The environment of a first start: a configuration folder of its own, empty.
QProcessEnvironment firstStart(const QTemporaryDir& config) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    return environment;
}

void measureStart() {
    MapWatch watch;
    QTemporaryDir config;
    const QProcessEnvironment environment = firstStart(config);
    const QString pelmora = buildFolder + QStringLiteral("/pelmora");
    const QString bare = buildFolder + QStringLiteral("/bench/bench_bare_window");
    const QString network = buildFolder + QStringLiteral("/bench/bench_bare_window_network");
    watch.timeToMap(pelmora, environment);  // warm-up: the fonts and libraries into the page cache
    watch.timeToMap(bare, environment);
    watch.timeToMap(network, environment);
    std::vector<double> pelmoraTimes, bareTimes, networkTimes;
    for (int i = 0; i < 20; ++i) {
        pelmoraTimes.push_back(watch.timeToMap(pelmora, environment));
        bareTimes.push_back(watch.timeToMap(bare, environment));
        networkTimes.push_back(watch.timeToMap(network, environment));
    }
    const QString figure = QStringLiteral("start to the settings window mapped, median of 20");
    addRow(figure + QStringLiteral(" (floor: bare window)"), median(pelmoraTimes), median(bareTimes),
           QStringLiteral(" ms"));
    addRow(figure + QStringLiteral(" (floor: bare window with Qt Network and a socket)"),
           median(pelmoraTimes), median(networkTimes), QStringLiteral(" ms"));
}

// 3. Idle: memory from smaps_rollup; the process's CPU time; context switches per thread.
struct Memory {
    double rssMb = 0, pssMb = 0, anonymousMb = 0;
};

Memory memoryOf(qint64 pid) {
    Memory memory;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly))
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2)
                continue;
            const double mb = parts[1].toDouble() / 1024;
            if (parts[0] == "Rss:")
                memory.rssMb = mb;
            else if (parts[0] == "Pss:")
                memory.pssMb = mb;
            else if (parts[0] == "Anonymous:")
                memory.anonymousMb = mb;
        }
    return memory;
}

struct ThreadUsage {
    QString name;
    long switches = 0;
};
using Threads = std::map<QString, ThreadUsage>;  // by thread id

Threads threadsOf(qint64 pid) {
    Threads threads;
    const QString tasks = QStringLiteral("/proc/%1/task/").arg(pid);
    for (const QString& id : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = tasks + id + QLatin1Char('/');
        ThreadUsage& usage = threads[id];
        QFile comm(folder + QStringLiteral("comm")), status(folder + QStringLiteral("status"));
        if (comm.open(QIODevice::ReadOnly))
            usage.name = QString::fromLocal8Bit(comm.readAll().trimmed());
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.contains("ctxt_switches:"))
                    usage.switches += line.simplified().split(' ').value(1).toLong();
    }
    return threads;
}

struct Totals {
    double cpuMs = 0;
    long switches = 0;
};

// The image-format plugins among the process's mapped files.
QStringList imagePluginsOf(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QStringList plugins;
    if (maps.open(QIODevice::ReadOnly))
        for (const QByteArray& line : maps.readAll().split('\n'))
            if (line.contains("/imageformats/")) {
                const QString name = QFileInfo(QString::fromLocal8Bit(line.split(' ').last())).fileName();
                if (!plugins.contains(name))
                    plugins.append(name);
            }
    return plugins;
}

// The CPU time of the whole process, that of its threads that have ended
// included. A thread that starts and ends between two looks at /proc never
// shows in its list of threads, and gnubiff makes one for each check.
double processCpuMsOf(qint64 pid) {
    clockid_t clock{};
    timespec time{};
    if (clock_getcpuclockid(static_cast<pid_t>(pid), &clock) != 0 || clock_gettime(clock, &time) != 0)
        return 0;
    return time.tv_sec * 1e3 + time.tv_nsec / 1e6;
}

// One of a program's threads switched in, once or more, since last looked at.
struct Switch {
    qint64 atMs;
    QString thread;
    long count;
    double cpuMs;  // the whole process's CPU time meanwhile, on the last switch of a look
};

// One program idling. Its threads are kept as last seen, so that the switches
// of a thread that has ended still count; its CPU time is the process's own.
struct Idler {
    QString name;
    std::unique_ptr<QProcess> process;
    Threads threads;
    double cpuMs = 0;                // the process's CPU time, as last looked at
    std::map<int, Memory> memoryAt;  // by the second of the idle phase
    std::map<int, Totals> totalsAt;
    std::vector<Switch> switches;
    QStringList imagePlugins;

    void look(qint64 nowMs) {
        const size_t switchesBefore = switches.size();
        for (const auto& [id, usage] : threadsOf(process->processId())) {
            const auto known = threads.find(id);
            const long before = known == threads.end() ? 0 : known->second.switches;
            if (usage.switches > before)
                switches.push_back({nowMs, usage.name, usage.switches - before, 0});
            threads[id] = usage;
        }
        // Read after the threads, so that a switch seen now has its time with it.
        // Where only threads ran that have ended since, no switch was seen.
        const double cpu = processCpuMsOf(process->processId());
        if (cpu > cpuMs) {
            if (switches.size() == switchesBefore)
                switches.push_back({nowMs, QStringLiteral("threads ended"), 0, 0});
            switches.back().cpuMs = cpu - cpuMs;
        }
        cpuMs = cpu;
    }
    void note(int second) {
        memoryAt[second] = memoryOf(process->processId());
        Totals& totals = totalsAt[second];
        totals.cpuMs = cpuMs;
        for (const auto& [id, usage] : threads)
            totals.switches += usage.switches;
    }
};

// A wakeup seen from outside: switches of the process's threads, looked at
// every 20 ms, joined into one while less than a second apart. A check is one
// wakeup: its connection, dialogue and close follow at once.
struct Wakeup {
    qint64 atMs;
    long switches = 0;
    double cpuMs = 0;
    std::map<QString, long> byThread;
    bool check = false;  // a login on the server went with it
};

std::vector<Wakeup> wakeupsOf(const Idler& idler, qint64 fromMs) {
    std::vector<Wakeup> wakeups;
    qint64 last = -1000000;
    for (const Switch& change : idler.switches) {
        if (change.atMs < fromMs)
            continue;
        if (change.atMs - last >= 1000)
            wakeups.push_back({change.atMs, 0, 0, {}, false});
        wakeups.back().switches += change.count;
        wakeups.back().cpuMs += change.cpuMs;
        wakeups.back().byThread[change.thread] += change.count;
        last = change.atMs;
    }
    return wakeups;
}

// An address of this run's own on the loopback network, so that runs side by side do not meet.
QString ownLoopbackAddress() {
    QRandomGenerator& random = *QRandomGenerator::global();
    return QStringLiteral("127.%1.%2.%3")
        .arg(random.bounded(1, 255))
        .arg(random.bounded(0, 256))
        .arg(random.bounded(1, 255));
}

const QString user = QStringLiteral("bench"), password = QStringLiteral("secret");

// A Dovecot server for one idling program: on port 110 of an address of its
// own when the bench runs as root, otherwise on 127.0.0.1 and a free port.
std::unique_ptr<DovecotServer> startServer(bool onPort110) {
    auto server = std::make_unique<DovecotServer>(user, password, 3);
    if (onPort110)
        server->listenOn(ownLoopbackAddress(), 110);
    return server->start() ? std::move(server) : nullptr;
}

// The settings a user has once the program has run: complete, so that it
// starts by itself into the tray, checking every cycle (in seconds) with notices on.
bool storeSettings(const StoredSettings& settings, const QString& address, int cycle) {
    mod_Encryption::EncodePassword(password);
    return settings.write({{"19", address},
                           {"21", user},
                           {"16", mod_Encryption::CodecBuffer},
                           {"13", "/usr/bin/mutt"},
                           {"3", QString::number(cycle)},
                           {"9", "1"},
                           {"14", "0"},
                           {"18", "1"}});
}

// gnubiff's configuration file for the same account, checked every cycle (in
// seconds), starting without its preferences dialog; what it leaves out keeps gnubiff's
// defaults, but for the sound on new mail, which needs a player. gnubiff keeps
// no password there: it asks for it at its start.
QByteArray gnubiffConfiguration(const QString& address, int port, int cycle) {
    const bool otherPort = port != 110;
    return QStringLiteral(R"(<?xml version="1.0"?>
<configuration-file>
  <mailbox>
    <parameter name="address" value="%1"/>
    <parameter name="authentication" value="user_pass"/>
    <parameter name="delay" value="%5"/>
    <parameter name="name" value="bench"/>
    <parameter name="other_port" value="%2"/>
    <parameter name="protocol" value="pop3"/>
    <parameter name="use_other_port" value="%3"/>
    <parameter name="username" value="%4"/>
  </mailbox>
  <general>
    <parameter name="startup_preferences" value="false"/>
    <parameter name="use_newmail_command" value="false"/>
  </general>
</configuration-file>
)")
        .arg(address)
        .arg(otherPort ? port : 0)
        .arg(otherPort ? QStringLiteral("true") : QStringLiteral("false"), user)
        .arg(cycle)
        .toUtf8();
}

// Answers gnubiff's question for the password as a user would: the user name
// is filled in and has the focus.
void typeGnubiffPassword() {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        if (const QStringList dialogs = X11Desktop::visibleWindows(QStringLiteral("^Authentication$"));
            !dialogs.isEmpty()) {
            // "type" takes every word after it as text, so Return goes on its own.
            X11Desktop::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), dialogs.first(),
                                 QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("type"),
                                 password});
            X11Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            return;
        }
        QThread::msleep(100);
    }
}

int loginsOn(const DovecotServer& server) {
    return server.log().count(QStringLiteral("Login: user=<bench>"));
}

// Marks the wakeups a login on the server went with. The log gives the time of
// day to the second; the idle phase's clock started at startedAt.
void markChecks(std::vector<Wakeup>& wakeups, const DovecotServer& server, const QDateTime& startedAt) {
    for (const QString& line : server.log().split(QLatin1Char('\n'))) {
        if (!line.contains(QStringLiteral("Login: user=<bench>")))
            continue;
        const QTime logged =
            QTime::fromString(line.section(QLatin1Char(' '), 2, 2), QStringLiteral("HH:mm:ss"));
        if (!logged.isValid())
            continue;
        const qint64 atMs = startedAt.time().msecsTo(logged);
        for (Wakeup& wakeup : wakeups)
            if (atMs >= wakeup.atMs - 1500 && atMs <= wakeup.atMs + 2500)
                wakeup.check = true;
    }
}

long withoutCheck(const std::vector<Wakeup>& wakeups) {
    return std::count_if(wakeups.begin(), wakeups.end(), [](const Wakeup& wakeup) { return !wakeup.check; });
}

// The wakeups of each program in the tray, one line each, printed after the table;
// and the CPU time of each check in the tray.
QStringList wakeupLog, trayCheckLog;

void logWakeups(const Idler& idler, const std::vector<Wakeup>& wakeups) {
    QStringList lines;
    for (const Wakeup& wakeup : wakeups) {
        QStringList threads;
        for (const auto& [thread, count] : wakeup.byThread)
            threads.append(QStringLiteral("%1 %2").arg(thread).arg(count));
        lines.append(
            QStringLiteral("%1 s%2: %3 switches (%4)")
                .arg(number(wakeup.atMs / 1000.0), wakeup.check ? QStringLiteral(", a check") : QString())
                .arg(wakeup.switches)
                .arg(threads.join(QStringLiteral(", "))));
    }
    wakeupLog.append(
        QStringLiteral("- %1: %2")
            .arg(idler.name, lines.isEmpty() ? QStringLiteral("none") : lines.join(QStringLiteral("; "))));
}

// pelmora and gnubiff (where installed) in the tray, each checking its own
// server every cycle, and with them the bare windows when asked for; watched
// from their start, by the clock.
struct InTray {
    const bool onPort110 = geteuid() == 0;
    std::unique_ptr<DovecotServer> pelmoraServer = startServer(onPort110);
    std::unique_ptr<DovecotServer> peerServer = startServer(onPort110);
    StoredSettings settings;  // from here on, the programs started read their settings there
    QTemporaryDir emptyConfig, gnubiffHome;
    std::vector<Idler> idlers;  // pelmora, then the bare windows, then gnubiff
    Idler* peer = nullptr;
    QElapsedTimer clock;  // the phase's own time, from the programs' start
    QDateTime startedAt;

    // Why the programs could not be started; empty when they were.
    QString start(int cycle, bool withBareWindows) {
        if (!pelmoraServer || !peerServer)
            return QStringLiteral("not measured: the POP3 server did not start");
        if (!storeSettings(settings, onPort110 ? pelmoraServer->address() : QStringLiteral("127.0.0.1"),
                           cycle))
            return QStringLiteral("not measured: the settings could not be written");
        clock.start();
        startedAt = QDateTime::currentDateTime();
        if (onPort110)
            run(QStringLiteral("pelmora"), buildFolder + QStringLiteral("/pelmora"), {},
                QProcessEnvironment::systemEnvironment());
        else
            run(QStringLiteral("pelmora"), buildFolder + QStringLiteral("/bench/bench_idle_driver"),
                {QString::number(pelmoraServer->port())}, QProcessEnvironment::systemEnvironment());
        if (withBareWindows) {
            // The bare windows idle without the focus, as the caret of a focused field blinks.
            const QStringList unfocused{QStringLiteral("--unfocused")};
            run(QStringLiteral("bare"), buildFolder + QStringLiteral("/bench/bench_bare_window"), unfocused,
                firstStart(emptyConfig));
            run(QStringLiteral("bare+network"),
                buildFolder + QStringLiteral("/bench/bench_bare_window_network"), unfocused,
                firstStart(emptyConfig));
        }
        const QString gnubiff = QStandardPaths::findExecutable(QStringLiteral("gnubiff"));
        if (!gnubiff.isEmpty()) {
            QFile configuration(gnubiffHome.filePath(QStringLiteral(".gnubiffrc")));
            configuration.open(QIODevice::WriteOnly);
            configuration.write(gnubiffConfiguration(peerServer->address(), peerServer->port(), cycle));
            configuration.close();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("HOME"), gnubiffHome.path());
            run(QStringLiteral("gnubiff"), gnubiff, {QStringLiteral("--systemtray")}, environment);
            peer = &idlers.back();
            typeGnubiffPassword();
        }
        return {};
    }

    // Looks at the programs every 20 ms until the phase's second.
    void watchUntil(int second) {
        while (clock.elapsed() < second * 1000) {
            QThread::msleep(20);
            for (Idler& idler : idlers)
                idler.look(clock.elapsed());
        }
    }

    void stop() {
        for (Idler& idler : idlers) {
            idler.imagePlugins = imagePluginsOf(idler.process->processId());
            idler.process->kill();
            idler.process->waitForFinished();
        }
    }

private:
    void run(const QString& name, const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment) {
        idlers.reserve(4);  // peer points into it
        Idler& idler = idlers.emplace_back();
        idler.name = name;
        idler.process = std::make_unique<QProcess>();
        idler.process->setProcessEnvironment(environment);
        idler.process->start(program, arguments);
        idler.process->waitForStarted();
    }
};

// The figures of the idle phase: memory at 30 and 120 s (and at its end when
// longer), CPU time and switches over 30–120 s, and the wakeups from 30 s to
// its end.
void measureIdle(int phaseSeconds) {
    const int early = 30, late = std::max(early, std::min(120, phaseSeconds));
    phaseSeconds = std::max(phaseSeconds, late);
    InTray tray;
    if (const QString problem = tray.start(60, /*withBareWindows=*/true); !problem.isEmpty()) {
        note(QStringLiteral("idle"), problem, {});
        return;
    }
    std::vector<int> seconds{early, late};
    if (phaseSeconds > late)
        seconds.push_back(phaseSeconds);
    int checksBefore = 0, peerChecksBefore = 0;
    for (const int second : seconds) {
        tray.watchUntil(second);
        for (Idler& idler : tray.idlers)
            idler.note(second);
        if (second == early) {
            checksBefore = loginsOn(*tray.pelmoraServer);
            peerChecksBefore = loginsOn(*tray.peerServer);
        }
    }
    const int checks = loginsOn(*tray.pelmoraServer) - checksBefore;
    const int peerChecks = loginsOn(*tray.peerServer) - peerChecksBefore;
    tray.stop();

    const bool onPort110 = tray.onPort110;
    const std::vector<Idler>& idlers = tray.idlers;
    const DovecotServer *pelmoraServer = tray.pelmoraServer.get(), *peerServer = tray.peerServer.get();
    const QDateTime startedAt = tray.startedAt;
    const Idler &pelmora = idlers[0], &bare = idlers[1], &network = idlers[2];
    const Idler* peer = tray.peer;
    const QString program = onPort110 ? QString()
                                      : QStringLiteral(
                                            " [pelmora: the bench driver on a free port, "
                                            "as the bench is not root and cannot use port 110]");
    const QString mb = QStringLiteral(" MB");
    const QString floor = QStringLiteral(" (floor: bare window)") + program;
    const QString peerName = QStringLiteral(" (peer: gnubiff)") + program;
    const QString withNetwork =
        QStringLiteral(" (floor: bare window with Qt Network and a socket)") + program;
    for (const int second : seconds) {
        const QString at = QStringLiteral(" at %1 s").arg(second);
        const auto memory = [second](const Idler& idler) { return idler.memoryAt.at(second); };
        addRow(QStringLiteral("resident memory") + at + floor, memory(pelmora).rssMb, memory(bare).rssMb, mb);
        addRow(QStringLiteral("resident memory") + at + withNetwork, memory(pelmora).rssMb,
               memory(network).rssMb, mb);
        if (peer)
            addRow(QStringLiteral("resident memory") + at + peerName, memory(pelmora).rssMb,
                   memory(*peer).rssMb, mb);
        addRow(QStringLiteral("proportional memory") + at + floor, memory(pelmora).pssMb, memory(bare).pssMb,
               mb);
        addRow(QStringLiteral("private (anonymous) memory") + at + floor, memory(pelmora).anonymousMb,
               memory(bare).anonymousMb, mb);
        addRow(QStringLiteral("private (anonymous) memory") + at + withNetwork, memory(pelmora).anonymousMb,
               memory(network).anonymousMb, mb);
        if (peer)
            addRow(QStringLiteral("private (anonymous) memory") + at + peerName, memory(pelmora).anonymousMb,
                   memory(*peer).anonymousMb, mb);
    }

    const QString span = QStringLiteral(" over %1–%2 s").arg(early).arg(late);
    const auto cpu = [&](const Idler& idler) {
        return idler.totalsAt.at(late).cpuMs - idler.totalsAt.at(early).cpuMs;
    };
    const auto switches = [&](const Idler& idler) {
        return double(idler.totalsAt.at(late).switches - idler.totalsAt.at(early).switches);
    };
    addRow(QStringLiteral("CPU time") + span + floor, cpu(pelmora), cpu(bare), QStringLiteral(" ms"), 2);
    addRow(QStringLiteral("context switches") + span + floor, switches(pelmora), switches(bare), {}, 0);
    if (peer) {
        addRow(QStringLiteral("CPU time") + span + peerName, cpu(pelmora), cpu(*peer), QStringLiteral(" ms"),
               2);
        addRow(QStringLiteral("context switches") + span + peerName, switches(pelmora), switches(*peer), {},
               0);
    }

    // Wakeups from 30 s to the end: pelmora's beside the checks its cycle made,
    // one a minute; gnubiff's beside pelmora's.
    const QString wakeupSpan = QStringLiteral(" over %1–%2 s").arg(early).arg(phaseSeconds);
    std::vector<Wakeup> pelmoraWakeups = wakeupsOf(pelmora, early * 1000);
    markChecks(pelmoraWakeups, *pelmoraServer, startedAt);
    const std::vector<Wakeup> bareWakeups = wakeupsOf(bare, early * 1000);
    addRow(QStringLiteral("wakeups in the tray") + wakeupSpan +
               QStringLiteral(" (floor: the checks of the 1-minute cycle, one per tick)") + program,
           pelmoraWakeups.size(), checks, {}, 0);
    addRow(QStringLiteral("wakeups with no check") + wakeupSpan +
               QStringLiteral(" (floor: bare window's wakeups)"),
           withoutCheck(pelmoraWakeups), bareWakeups.size(), {}, 0);
    std::vector<double> gaps, sizes;
    for (size_t i = 1; i < pelmoraWakeups.size(); ++i)
        if (pelmoraWakeups[i].check && pelmoraWakeups[i - 1].check)
            gaps.push_back((pelmoraWakeups[i].atMs - pelmoraWakeups[i - 1].atMs) / 1000.0);
    for (const Wakeup& wakeup : pelmoraWakeups)
        if (wakeup.check)
            sizes.push_back(wakeup.switches);
    if (!gaps.empty())
        note(QStringLiteral("time between checks, shortest and longest") + wakeupSpan,
             QStringLiteral("%1–%2 s").arg(number(*std::min_element(gaps.begin(), gaps.end())),
                                           number(*std::max_element(gaps.begin(), gaps.end()))),
             QStringLiteral("60.0 s (the cycle)"));
    if (!sizes.empty())
        note(QStringLiteral("context switches per check, median, all threads") + wakeupSpan,
             number(median(sizes), 0), {});
    logWakeups(pelmora, pelmoraWakeups);
    logWakeups(bare, bareWakeups);
    if (peer) {
        std::vector<Wakeup> peerWakeups = wakeupsOf(*peer, early * 1000);
        markChecks(peerWakeups, *peerServer, startedAt);
        addRow(QStringLiteral("wakeups in the tray") + wakeupSpan + peerName, pelmoraWakeups.size(),
               peerWakeups.size(), {}, 0);
        note(QStringLiteral("checks made") + wakeupSpan + peerName, QString::number(checks),
             QString::number(peerChecks));
        logWakeups(*peer, peerWakeups);
    } else {
        note(QStringLiteral("peer: gnubiff, idle"),
             QStringLiteral("not installed (bench/run --install-peers)"), {});
    }
    const QString none = QStringLiteral("none");
    note(QStringLiteral("image-format plugins loaded (floor: bare window)"),
         pelmora.imagePlugins.isEmpty() ? none : pelmora.imagePlugins.join(QStringLiteral(", ")),
         bare.imagePlugins.isEmpty() ? none : bare.imagePlugins.join(QStringLiteral(", ")));
}

// The CPU time of a check in the tray, pelmora's beside gnubiff's: both check
// every 10 seconds (pelmora's shortest cycle) from 10 to 120 s after their start; each check is the
// wakeup that a login on the server went with, and its CPU time that of the
// whole process over it, the threads it started and ended meanwhile included.
void measureTrayChecks() {
    constexpr int cycle = 10, from = 10, until = 120;
    InTray tray;
    if (const QString problem = tray.start(cycle, /*withBareWindows=*/false); !problem.isEmpty()) {
        note(QStringLiteral("CPU time per check in the tray"), problem, {});
        return;
    }
    tray.watchUntil(until);
    tray.stop();
    const auto checkCpu = [&](const Idler& idler, const DovecotServer& server) {
        std::vector<Wakeup> wakeups = wakeupsOf(idler, from * 1000);
        markChecks(wakeups, server, tray.startedAt);
        std::vector<double> cpu;
        for (const Wakeup& wakeup : wakeups)
            if (wakeup.check)
                cpu.push_back(wakeup.cpuMs);
        trayCheckLog.append(QStringLiteral("- %1: %2 checks, CPU time of each, ms: %3")
                                .arg(idler.name)
                                .arg(cpu.size())
                                .arg([&] {
                                    QStringList each;
                                    for (const double ms : cpu)
                                        each.append(number(ms, 2));
                                    return each.join(QStringLiteral(", "));
                                }()));
        return cpu.empty() ? 0.0 : median(cpu);
    };
    const QString figure =
        QStringLiteral("CPU time per check in the tray, median, %1-second cycle over %2–%3 s")
            .arg(cycle)
            .arg(from)
            .arg(until);
    const double pelmora = checkCpu(tray.idlers[0], *tray.pelmoraServer);
    if (tray.peer)
        addRow(figure + QStringLiteral(" (peer: gnubiff)"), pelmora, checkCpu(*tray.peer, *tray.peerServer),
               QStringLiteral(" ms"), 3);
    else
        note(figure + QStringLiteral(" (peer: gnubiff)"), number(pelmora, 3) + QStringLiteral(" ms"),
             QStringLiteral("not installed (bench/run --install-peers)"));
}

// The in-process soak's figures: those of the latest run here
// (build/bench/soak.txt, as "name value" lines), or else those it keeps in
// bench/SOAK.md, whose first table holds checks, open fds and resident MB
// first, from the first sample to the last.
void reportSoak() {
    std::map<QByteArray, double> soak;
    QString source = QStringLiteral("this build's run");
    QFile figures(buildFolder + QStringLiteral("/bench/soak.txt"));
    QFile kept(QStringLiteral(SOURCE_FOLDER "/bench/SOAK.md"));
    if (figures.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : figures.readAll().split('\n'))
            if (const QList<QByteArray> parts = line.split(' '); parts.size() == 2)
                soak[parts[0]] = parts[1].toDouble();
    } else if (kept.open(QIODevice::ReadOnly)) {
        QList<QList<QByteArray>> samples;
        for (const QByteArray& line : kept.readAll().split('\n')) {
            // The program's soak follows under a heading of its own.
            if (line.startsWith("## ") && !samples.isEmpty())
                break;
            if (line.startsWith("- date: "))
                source =
                    QStringLiteral("bench/SOAK.md, ") + QString::fromUtf8(line.mid(8).split(',').value(0));
            const QList<QByteArray> cells = line.split('|');
            if (cells.size() > 4 && !cells[1].trimmed().isEmpty() && std::isdigit(cells[1].trimmed()[0]))
                samples.append(cells);
        }
        if (!samples.isEmpty()) {
            soak["checks"] = samples.last()[1].trimmed().toDouble();
            soak["fds_start"] = samples.first()[2].trimmed().toDouble();
            soak["fds_end"] = samples.last()[2].trimmed().toDouble();
            soak["rss_start_mb"] = samples.first()[3].trimmed().toDouble();
            soak["rss_end_mb"] = samples.last()[3].trimmed().toDouble();
        }
    }
    if (soak.empty()) {
        note(QStringLiteral("soak: memory and file descriptors, start and end"),
             QStringLiteral("no soak has run"), {});
        return;
    }
    const QString over = QStringLiteral(" over %1 checks (%2)").arg(soak["checks"]).arg(source);
    addRow(QStringLiteral("soak: resident memory at the end (beside: at the start)") + over,
           soak["rss_end_mb"], soak["rss_start_mb"], QStringLiteral(" MB"));
    addRow(QStringLiteral("soak: open file descriptors at the end (beside: at the start)") + over,
           soak["fds_end"], soak["fds_start"], {}, 0);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    buildFolder = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).canonicalPath();
    const int idleSeconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 120;

    measureChecks();
    X11Desktop desktop;
    if (const QString problem = desktop.start(); !problem.isEmpty()) {
        std::fprintf(stderr, "bench: no desktop: %s\n", qPrintable(problem));
        return 1;
    }
    QThread::sleep(1);  // for the window manager and the tray to settle
    measureStart();
    measureIdle(idleSeconds);
    measureTrayChecks();
    reportSoak();

    std::printf("| figure | pelmora | floor or peer | ratio |\n|---|---|---|---|\n");
    for (const Row& row : rows)
        std::printf("| %s | %s | %s | %s |\n", qPrintable(row.figure), qPrintable(row.pelmora),
                    qPrintable(row.other), qPrintable(row.ratio));
    if (!wakeupLog.isEmpty())
        std::printf(
            "\nEach wakeup in the tray, from 30 s on: its time and the switches of each thread seen (one "
            "that "
            "started and ended between two looks is not).\n\n%s\n",
            qPrintable(wakeupLog.join(QLatin1Char('\n'))));
    if (!trayCheckLog.isEmpty())
        std::printf("\nEach check in the tray at a 10-second cycle:\n\n%s\n",
                    qPrintable(trayCheckLog.join(QLatin1Char('\n'))));
    if (!tlsGroupAgreed.isEmpty())
        std::printf("\nThe checks under TLS agreed on the key-exchange group %s with Dovecot.\n",
                    qPrintable(tlsGroupAgreed));
    return 0;
}
