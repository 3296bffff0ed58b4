// Runs every measurement of bench/run in one go and prints the table in
// Markdown: the cost of a check, the start to the settings window, and the
// program idling in the tray, each beside its floor (and its peer, when one is
// installed). Figures only: it fails only when something cannot be run at all.
#include <signal.h>
#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>
#include "support/DovecotServer.h"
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
    double timeToMap(const QString& program, const QStringList& environment) {
        drain();
        QProcess process;
        process.setEnvironment(environment);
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
QStringList firstStart(const QTemporaryDir& config) {
    QStringList environment = QProcess::systemEnvironment();
    environment.append(QStringLiteral("XDG_CONFIG_HOME=") + config.path());
    return environment;
}

void measureStart() {
    MapWatch watch;
    QTemporaryDir config;
    const QStringList environment = firstStart(config);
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

struct Idler {
    QString name;
    std::unique_ptr<QProcess> process;
    Usage at30, at120;
    QStringList imagePlugins;
};

void measureIdle(int phaseSeconds) {
    const QString user = QStringLiteral("bench"), password = QStringLiteral("secret");
    DovecotServer server(user, password, 3);
    if (!server.start()) {
        note(QStringLiteral("idle"), QStringLiteral("not measured: ") + server.error(), {});
        return;
    }
    QTemporaryDir config;
    std::vector<Idler> idlers;
    auto start = [&](const QString& name, const QString& program, const QStringList& arguments) {
        Idler idler{name, std::make_unique<QProcess>(), {}, {}, {}};
        idler.process->setEnvironment(firstStart(config));
        idler.process->start(program, arguments);
        idler.process->waitForStarted();
        idlers.push_back(std::move(idler));
    };
    start(QStringLiteral("pelmora"), buildFolder + QStringLiteral("/bench/bench_idle_driver"),
          {QString::number(server.port()), user, password});
    start(QStringLiteral("bare"), buildFolder + QStringLiteral("/bench/bench_bare_window"), {});
    start(QStringLiteral("bare+network"), buildFolder + QStringLiteral("/bench/bench_bare_window_network"),
          {});

    const int early = phaseSeconds / 4;
    QThread::sleep(early);
    for (Idler& idler : idlers)
        idler.at30 = usageOf(idler.process->processId());
    QThread::sleep(phaseSeconds - early);
    for (Idler& idler : idlers) {
        idler.at120 = usageOf(idler.process->processId());
        idler.imagePlugins = imagePluginsOf(idler.process->processId());
        idler.process->kill();
        idler.process->waitForFinished();
    }
    const Idler &pelmora = idlers[0], &bare = idlers[1], &network = idlers[2];
    const QString mb = QStringLiteral(" MB");
    const QString at = QStringLiteral(" at %1 s");
    for (const auto& [when, time] :
         {std::pair{&Idler::at30, early}, std::pair{&Idler::at120, phaseSeconds}}) {
        addRow(QStringLiteral("resident memory") + at.arg(time) + QStringLiteral(" (floor: bare window)"),
               (pelmora.*when).rssMb, (bare.*when).rssMb, mb);
        addRow(QStringLiteral("resident memory") + at.arg(time) +
                   QStringLiteral(" (floor: bare window with Qt Network and a socket)"),
               (pelmora.*when).rssMb, (network.*when).rssMb, mb);
        addRow(QStringLiteral("proportional memory") + at.arg(time) + QStringLiteral(" (floor: bare window)"),
               (pelmora.*when).pssMb, (bare.*when).pssMb, mb);
        addRow(QStringLiteral("private (anonymous) memory") + at.arg(time) +
                   QStringLiteral(" (floor: bare window)"),
               (pelmora.*when).anonymousMb, (bare.*when).anonymousMb, mb);
    }
    const QString span = QStringLiteral(" over %1–%2 s").arg(early).arg(phaseSeconds);
    addRow(QStringLiteral("CPU time") + span + QStringLiteral(" (floor: bare window)"),
           pelmora.at120.cpuMs - pelmora.at30.cpuMs, bare.at120.cpuMs - bare.at30.cpuMs,
           QStringLiteral(" ms"), 2);
    addRow(QStringLiteral("context switches") + span + QStringLiteral(" (floor: bare window)"),
           pelmora.at120.switches - pelmora.at30.switches, bare.at120.switches - bare.at30.switches, {}, 0);
    const QString none = QStringLiteral("none");
    note(QStringLiteral("image-format plugins loaded"),
         pelmora.imagePlugins.isEmpty() ? none : pelmora.imagePlugins.join(QStringLiteral(", ")),
         bare.imagePlugins.isEmpty() ? none : bare.imagePlugins.join(QStringLiteral(", ")));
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
    // The peer and the soak are shown for what they are until they can be measured here.
    note(QStringLiteral("peer: gnubiff, idle"),
         QStandardPaths::findExecutable(QStringLiteral("gnubiff")).isEmpty()
             ? QStringLiteral("not installed (bench/run --install-peers)")
             : QStringLiteral("installed, not measured: the bench writes no gnubiff account yet"),
         {});
    note(QStringLiteral("soak: memory and file descriptors, start and end"),
         QStringLiteral("no soak has run"), {});

    std::printf("| figure | pelmora | floor or peer | ratio |\n|---|---|---|---|\n");
    for (const Row& row : rows)
        std::printf("| %s | %s | %s | %s |\n", qPrintable(row.figure), qPrintable(row.pelmora),
                    qPrintable(row.other), qPrintable(row.ratio));
    return 0;
}
