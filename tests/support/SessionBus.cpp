#include "SessionBus.h"

#include <sys/prctl.h>
#include <QFile>
#include <QStandardPaths>
#include <csignal>

namespace {

// Anyone on the bus may own any name, call anything and take any reply: it
// serves one test. (The bus denies replies without the second allow.)
constexpr char configuration[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>%2</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

SessionBus::~SessionBus() {
    if (daemon_.state() == QProcess::NotRunning)
        return;
    daemon_.terminate();
    if (!daemon_.waitForFinished(3000))
        daemon_.kill();
    daemon_.waitForFinished(3000);
}

QString SessionBus::start() {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        return QStringLiteral("dbus-daemon is not installed (scripts/setup installs it)");
    if (!dir_.isValid())
        return QStringLiteral("no temporary folder for the bus");
    QFile config(dir_.filePath("session.conf"));
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QString::fromLatin1(configuration)
                         .arg(dir_.path(), kind_ == Kind::System ? "system" : "session")
                         .toUtf8()) < 0)
        return QStringLiteral("cannot write %1").arg(config.fileName());
    config.close();

    daemon_.setProgram("dbus-daemon");
    daemon_.setArguments(
        {"--config-file=" + config.fileName(), "--nofork", "--nopidfile", "--print-address=1"});
    // Should the test end without cleaning up (a crash), the bus ends with it.
    daemon_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    daemon_.start();
    if (!daemon_.waitForStarted(5000))
        return QStringLiteral("dbus-daemon could not be started");
    // It prints its address once it takes connections.
    QByteArray line;
    while (!line.endsWith('\n') && daemon_.waitForReadyRead(10000))
        line += daemon_.readAllStandardOutput();
    if (!line.endsWith('\n'))
        return QStringLiteral("dbus-daemon did not give its address: %1")
            .arg(QString::fromLocal8Bit(daemon_.readAllStandardError()).trimmed());
    address_ = QString::fromLocal8Bit(line.trimmed());
    qputenv(kind_ == Kind::System ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS", line.trimmed());
    return {};
}
