#include "toolkit/internal/SecureServers.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace toolkit::internal {

namespace {

// A host is the same server in any case and with or without its final dot.
QString lineOf(const QString& host, int port) {
    QString name = host.toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name + QLatin1Char(' ') + QString::number(port);
}

QStringList linesOfFile() {
    QFile file(secureServersFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        lines.append(QString::fromUtf8(line.trimmed()));
    return lines;
}

// Makes the folder and those above it that are missing, for the user alone.
bool makeFolder(const QString& path) {
    if (QFileInfo(path).isDir())
        return true;
    if (!makeFolder(QFileInfo(path).path()))
        return false;
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || QFileInfo(path).isDir();
}

}  // namespace

QString secureServersFile() {
    // The XDG rules ignore a relative path.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/pelmora/tls-servers");
}

bool hadTls(const QString& host, int port) { return linesOfFile().contains(lineOf(host, port)); }

bool rememberTls(const QString& host, int port) {
    QStringList lines = linesOfFile();
    const QString line = lineOf(host, port);
    if (lines.contains(line))
        return true;
    if (lines.isEmpty())
        lines = QStringList{
            QStringLiteral("# Servers where pelmora has set up TLS: a connection to one of them"),
            QStringLiteral("# without TLS is refused. Delete a server's line to forget it.")};
    lines.removeAll(QString());
    lines.append(line);

    const QString path = secureServersFile();
    if (!makeFolder(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    fchmod(file.handle(), 0600);
    file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return file.commit();
}

}  // namespace toolkit::internal
