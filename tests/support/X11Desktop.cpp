#include "X11Desktop.h"

#include <sys/prctl.h>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <csignal>

X11Desktop::~X11Desktop() {
    // The tray and the window manager first, then the server.
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
        (*it)->terminate();
        if (!(*it)->waitForFinished(3000))
            (*it)->kill();
        (*it)->waitForFinished(3000);
    }
}

QProcess* X11Desktop::run(const QString& program, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    // Should the program that started them end without cleaning up (a crash),
    // they end with it.
    process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process->start();
    if (!process->waitForStarted(5000))
        return nullptr;
    processes_.push_back(std::move(process));
    return processes_.back().get();
}

QString X11Desktop::startServer() {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        return QStringLiteral("Xvfb is not installed (scripts/setup installs it)");
    // Xvfb picks a free display and writes its number once it takes connections.
    QProcess* server = run("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    if (!server)
        return QStringLiteral("Xvfb could not be started");
    QByteArray number;
    while (!number.endsWith('\n') && server->waitForReadyRead(10000))
        number += server->readAllStandardOutput();
    if (!number.endsWith('\n'))
        return QStringLiteral("Xvfb did not open a display: %1")
            .arg(QString::fromLocal8Bit(server->readAllStandardError()).trimmed());
    serverRunning_ = true;
    qputenv("DISPLAY", ":" + number.trimmed());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The XEmbed tray here, not a desktop's own notification service over D-Bus.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    return {};
}

QString X11Desktop::start() {
    if (const QString problem = startServer(); !problem.isEmpty())
        return problem;
    for (const char* program : {"openbox", "trayer", "xdotool"})
        if (QStandardPaths::findExecutable(program).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(program);
    if (!run("openbox", {"--sm-disable"}))
        return QStringLiteral("openbox could not be started");
    if (!run("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120",
                        "--height", "32"}))
        return QStringLiteral("trayer could not be started");
    return {};
}

bool X11Desktop::xdotool(const QStringList& arguments) {
    return QProcess::execute("xdotool", arguments) == 0;
}

bool X11Desktop::iconSettled(const QSystemTrayIcon& icon, QRect& lastSeen) {
    const bool same = icon.geometry() == lastSeen;
    lastSeen = icon.geometry();
    return same && !lastSeen.topLeft().isNull() &&
           QGuiApplication::primaryScreen()->geometry().contains(lastSeen);
}
