// Runs every measurement of bench/run in one go and prints the table in
// Markdown: the cost of a check, the start to the settings window, and the
// program idling in the tray, each beside its floor (and its peer, when one is
// installed). Figures only: it fails only when something cannot be run at all.
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>
#include "codec/mod_Encryption.h"
#include "support/DovecotServer.h"
#include "support/StoredSettings.h"
#include "support/X11Desktop.h"

namespace {

QString buildFolder;  // where the bench's programs and the program were built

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
        if (const QList<QByteArray> parts = line.split(' '); parts.size() == 2)
            figures[QString::fromLatin1(parts[0])] = parts[1].toDouble();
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
    watch.timeToMap(pelmora, environment);  // warm-up: the fonts and libraries into the page cache
    watch.timeToMap(bare, environment);
    std::vector<double> pelmoraTimes, bareTimes;
    for (int i = 0; i < 20; ++i) {
        pelmoraTimes.push_back(watch.timeToMap(pelmora, environment));
        bareTimes.push_back(watch.timeToMap(bare, environment));
    }
    addRow(QStringLiteral("start to the settings window mapped, median of 20 (floor: bare window)"),
           median(pelmoraTimes), median(bareTimes), QStringLiteral(" ms"));
}

// 3. Idle: memory from smaps_rollup, CPU time and context switches summed over
// the process's threads.
struct Usage {
    double rssMb = 0, pssMb = 0, anonymousMb = 0, cpuMs = 0;
    long switches = 0;
};

Usage usageOf(qint64 pid) {
    Usage usage;
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QFile rollup(proc + QStringLiteral("smaps_rollup"));
    if (rollup.open(QIODevice::ReadOnly))
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2)
                continue;
            const double mb = parts[1].toDouble() / 1024;
            if (parts[0] == "Rss:")
                usage.rssMb = mb;
            else if (parts[0] == "Pss:")
                usage.pssMb = mb;
            else if (parts[0] == "Anonymous:")
                usage.anonymousMb = mb;
        }
    for (const QString& task :
         QDir(proc + QStringLiteral("task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = proc + QStringLiteral("task/") + task + QLatin1Char('/');
        QFile schedstat(folder + QStringLiteral("schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            usage.cpuMs += schedstat.readAll().split(' ').value(0).toDouble() / 1e6;
        QFile status(folder + QStringLiteral("status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.contains("ctxt_switches:"))
                    usage.switches += line.simplified().split(' ').value(1).toLong();
    }
    return usage;
}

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

// One program idling: its usage at the start and the end of the measured span,
// and the moments within it when one of its threads was switched in.
struct Idler {
    QString name;
    std::unique_ptr<QProcess> process;
    Usage atStart, atEnd;
    QStringList imagePlugins;
    std::vector<qint64> switchTimesMs;
};

// Wakeups seen from outside: the moments the process's switch count grew,
// looked at every 20 ms, joined into one when less than a second apart. A
// check is one such wakeup: its connection, dialogue and close follow at once.
int wakeupsOf(const Idler& idler) {
    int wakeups = 0;
    qint64 last = -1000000;
    for (const qint64 time : idler.switchTimesMs) {
        if (time - last >= 1000)
            ++wakeups;
        last = time;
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
// starts by itself into the tray, checking every 60 seconds with notices on.
bool storeSettings(const StoredSettings& settings, const QString& address) {
    mod_Encryption::EncodePassword(password);
    return settings.write({{"19", address},
                           {"21", user},
                           {"16", mod_Encryption::CodecBuffer},
                           {"13", "/usr/bin/mutt"},
                           {"3", "60"},
                           {"9", "1"},
                           {"14", "0"},
                           {"18", "1"}});
}

// gnubiff's configuration file for the same account, checked every 60 seconds,
// starting without its preferences dialog; what it leaves out keeps gnubiff's
// defaults, but for the sound on new mail, which needs a player.
QByteArray gnubiffConfiguration(const QString& address, int port) {
    const bool otherPort = port != 110;
    return QStringLiteral(R"(<?xml version="1.0"?>
<configuration-file>
  <mailbox>
    <parameter name="address" value="%1"/>
    <parameter name="authentication" value="user_pass"/>
    <parameter name="delay" value="60"/>
    <parameter name="name" value="bench"/>
    <parameter name="other_port" value="%2"/>
    <parameter name="password" value="%3"/>
    <parameter name="protocol" value="pop3"/>
    <parameter name="use_other_port" value="%4"/>
    <parameter name="username" value="%5"/>
  </mailbox>
  <general>
    <parameter name="startup_preferences" value="false"/>
    <parameter name="use_newmail_command" value="false"/>
  </general>
</configuration-file>
)")
        .arg(address)
        .arg(otherPort ? port : 0)
        .arg(password, otherPort ? QStringLiteral("true") : QStringLiteral("false"), user)
        .toUtf8();
}

int loginsOn(const DovecotServer& server) {
    return server.log().count(QStringLiteral("Login: user=<bench>"));
}

void measureIdle(int phaseSeconds) {
    const int early = std::min(30, phaseSeconds / 4);
    const bool onPort110 = geteuid() == 0;
    std::unique_ptr<DovecotServer> pelmoraServer = startServer(onPort110);
    std::unique_ptr<DovecotServer> peerServer = startServer(onPort110);
    if (!pelmoraServer || !peerServer) {
        note(QStringLiteral("idle"), QStringLiteral("not measured: the POP3 server did not start"), {});
        return;
    }
    const QString pelmoraAddress = onPort110 ? pelmoraServer->address() : QStringLiteral("127.0.0.1");
    StoredSettings settings;  // from here on, the programs started read their settings there
    QTemporaryDir emptyConfig, gnubiffHome;
    if (!storeSettings(settings, pelmoraAddress)) {
        note(QStringLiteral("idle"), QStringLiteral("not measured: the settings could not be written"), {});
        return;
    }

    std::vector<Idler> idlers;
    auto start = [&](const QString& name, const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& environment) {
        Idler idler{name, std::make_unique<QProcess>(), {}, {}, {}, {}};
        idler.process->setProcessEnvironment(environment);
        idler.process->start(program, arguments);
        idler.process->waitForStarted();
        idlers.push_back(std::move(idler));
    };
    if (onPort110)
        start(QStringLiteral("pelmora"), buildFolder + QStringLiteral("/pelmora"), {},
              QProcessEnvironment::systemEnvironment());
    else
        start(QStringLiteral("pelmora"), buildFolder + QStringLiteral("/bench/bench_idle_driver"),
              {QString::number(pelmoraServer->port())}, QProcessEnvironment::systemEnvironment());
    start(QStringLiteral("bare"), buildFolder + QStringLiteral("/bench/bench_bare_window"), {},
          firstStart(emptyConfig));
    start(QStringLiteral("bare+network"), buildFolder + QStringLiteral("/bench/bench_bare_window_network"),
          {}, firstStart(emptyConfig));
    const QString gnubiff = QStandardPaths::findExecutable(QStringLiteral("gnubiff"));
    if (!gnubiff.isEmpty()) {
        QFile configuration(gnubiffHome.filePath(QStringLiteral(".gnubiffrc")));
        configuration.open(QIODevice::WriteOnly);
        configuration.write(gnubiffConfiguration(peerServer->address(), peerServer->port()));
        configuration.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), gnubiffHome.path());
        start(QStringLiteral("gnubiff"), gnubiff, {QStringLiteral("--systemtray")}, environment);
    }

    QThread::sleep(early);
    QElapsedTimer clock;
    clock.start();
    std::vector<long> lastSwitches;
    for (Idler& idler : idlers) {
        idler.atStart = usageOf(idler.process->processId());
        lastSwitches.push_back(idler.atStart.switches);
    }
    const int checksBefore = loginsOn(*pelmoraServer), peerChecksBefore = loginsOn(*peerServer);
    while (clock.elapsed() < (phaseSeconds - early) * 1000) {
        QThread::msleep(20);
        for (size_t i = 0; i < idlers.size(); ++i) {
            const long switches = usageOf(idlers[i].process->processId()).switches;
            if (switches != lastSwitches[i])
                idlers[i].switchTimesMs.push_back(clock.elapsed());
            lastSwitches[i] = switches;
        }
    }
    const int checks = loginsOn(*pelmoraServer) - checksBefore;
    const int peerChecks = loginsOn(*peerServer) - peerChecksBefore;
    for (Idler& idler : idlers) {
        idler.atEnd = usageOf(idler.process->processId());
        idler.imagePlugins = imagePluginsOf(idler.process->processId());
        idler.process->kill();
        idler.process->waitForFinished();
    }

    const Idler &pelmora = idlers[0], &bare = idlers[1], &network = idlers[2];
    const Idler* peer = idlers.size() > 3 ? &idlers[3] : nullptr;
    const QString program = onPort110 ? QString()
                                      : QStringLiteral(
                                            " [pelmora: the bench driver on a free port, "
                                            "as the bench is not root and cannot use port 110]");
    const QString mb = QStringLiteral(" MB");
    const QString floor = QStringLiteral(" (floor: bare window)") + program;
    const QString peerName = QStringLiteral(" (peer: gnubiff)") + program;
    const QString withNetwork =
        QStringLiteral(" (floor: bare window with Qt Network and a socket)") + program;
    for (const auto& [when, time] :
         {std::pair{&Idler::atStart, early}, std::pair{&Idler::atEnd, phaseSeconds}}) {
        const QString at = QStringLiteral(" at %1 s").arg(time);
        addRow(QStringLiteral("resident memory") + at + floor, (pelmora.*when).rssMb, (bare.*when).rssMb, mb);
        addRow(QStringLiteral("resident memory") + at + withNetwork, (pelmora.*when).rssMb,
               (network.*when).rssMb, mb);
        if (peer)
            addRow(QStringLiteral("resident memory") + at + peerName, (pelmora.*when).rssMb,
                   (peer->*when).rssMb, mb);
        addRow(QStringLiteral("proportional memory") + at + floor, (pelmora.*when).pssMb, (bare.*when).pssMb,
               mb);
        addRow(QStringLiteral("private (anonymous) memory") + at + floor, (pelmora.*when).anonymousMb,
               (bare.*when).anonymousMb, mb);
        addRow(QStringLiteral("private (anonymous) memory") + at + withNetwork, (pelmora.*when).anonymousMb,
               (network.*when).anonymousMb, mb);
        if (peer)
            addRow(QStringLiteral("private (anonymous) memory") + at + peerName, (pelmora.*when).anonymousMb,
                   (peer->*when).anonymousMb, mb);
    }
    const QString span = QStringLiteral(" over %1–%2 s").arg(early).arg(phaseSeconds);
    const auto cpu = [](const Idler& idler) { return idler.atEnd.cpuMs - idler.atStart.cpuMs; };
    const auto switches = [](const Idler& idler) {
        return double(idler.atEnd.switches - idler.atStart.switches);
    };
    addRow(QStringLiteral("CPU time") + span + floor, cpu(pelmora), cpu(bare), QStringLiteral(" ms"), 2);
    addRow(QStringLiteral("context switches") + span + floor, switches(pelmora), switches(bare), {}, 0);
    addRow(QStringLiteral("wakeups") + span +
               QStringLiteral(" (floor: the cycle's own ticks, the checks made)") + program,
           wakeupsOf(pelmora), checks, {}, 0);
    if (peer) {
        addRow(QStringLiteral("CPU time") + span + peerName, cpu(pelmora), cpu(*peer), QStringLiteral(" ms"),
               2);
        addRow(QStringLiteral("context switches") + span + peerName, switches(pelmora), switches(*peer), {},
               0);
        addRow(QStringLiteral("wakeups") + span + peerName, wakeupsOf(pelmora), wakeupsOf(*peer), {}, 0);
        note(QStringLiteral("checks made") + span + peerName, QString::number(checks),
             QString::number(peerChecks));
    } else {
        note(QStringLiteral("peer: gnubiff, idle"),
             QStringLiteral("not installed (bench/run --install-peers)"), {});
    }
    const QString none = QStringLiteral("none");
    note(QStringLiteral("image-format plugins loaded (floor: bare window)"),
         pelmora.imagePlugins.isEmpty() ? none : pelmora.imagePlugins.join(QStringLiteral(", ")),
         bare.imagePlugins.isEmpty() ? none : bare.imagePlugins.join(QStringLiteral(", ")));
}

// The soak, when it has run, leaves its figures in build/bench/soak.txt as
// "name value" lines: rss_start_mb, rss_end_mb, fds_start, fds_end.
void reportSoak() {
    QFile figures(buildFolder + QStringLiteral("/bench/soak.txt"));
    if (!figures.open(QIODevice::ReadOnly)) {
        note(QStringLiteral("soak: memory and file descriptors, start and end"),
             QStringLiteral("no soak has run"), {});
        return;
    }
    std::map<QByteArray, double> soak;
    for (const QByteArray& line : figures.readAll().split('\n'))
        if (const QList<QByteArray> parts = line.split(' '); parts.size() == 2)
            soak[parts[0]] = parts[1].toDouble();
    addRow(QStringLiteral("soak: resident memory, end (beside: start)"), soak["rss_end_mb"],
           soak["rss_start_mb"], QStringLiteral(" MB"));
    addRow(QStringLiteral("soak: file descriptors, end (beside: start)"), soak["fds_end"], soak["fds_start"],
           {}, 0);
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
    reportSoak();

    std::printf("| figure | pelmora | floor or peer | ratio |\n|---|---|---|---|\n");
    for (const Row& row : rows)
        std::printf("| %s | %s | %s | %s |\n", qPrintable(row.figure), qPrintable(row.pelmora),
                    qPrintable(row.other), qPrintable(row.ratio));
    return 0;
}
