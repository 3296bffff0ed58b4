#include "toolkit/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <map>
#include <optional>

namespace toolkit {
namespace {

// Settings saved but not yet written, by application name: the file they go
// to and the texts by section and key. Kept apart from Qt's own store, which
// would write them when it goes, refused or not.
struct Unwritten {
    QString file;
    QMap<QString, QString> texts;
};
std::map<QString, Unwritten>& unwritten() {
    static std::map<QString, Unwritten> stores;
    return stores;
}

QString iniKey(const QString& section, const QString& key) { return section + QLatin1Char('/') + key; }

// The text behind "key=" in the section, as the file holds it: Qt reads a line
// of unquoted commas as a list and "@Rect(...)" and the like as values of
// their own, whose text is empty. The last such line counts, as for Qt.
QString lineAsItStands(const QString& file, const QString& section, const QString& key) {
    QFile ini(file);
    if (!ini.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString currentSection;
    QString text;
    while (!ini.atEnd()) {
        const QString line = QString::fromUtf8(ini.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            currentSection = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (currentSection == section && equals > 0 && line.left(equals).trimmed() == key)
            text = line.mid(equals + 1).trimmed();
    }
    return text;
}

// Whether a path that is there is a symbolic link or belongs to another user:
// the settings would then be written where someone else decides, or be read
// by someone else. A path that is not there is neither.
bool notOwnOrALink(const QString& path) {
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISLNK(info.st_mode) || info.st_uid != geteuid();
}

// Creates the folder and the folders above it that are missing, each readable
// by its owner only.
bool makeFolder(const QString& folder) {
    if (QFileInfo(folder).isDir())
        return true;
    const QString above = QFileInfo(folder).path();
    if (above != folder && !makeFolder(above))
        return false;
    return mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || QFileInfo(folder).isDir();
}

// Makes the file readable and writable by its owner only before Qt writes it.
// Qt replaces the file with a new one that takes the permissions of the file
// it replaces; a file it creates would take those of the umask (0644 as a rule).
// The mode is set on the file opened, never through a link.
void restrictToOwner(const QString& path) {
    const int fd = open(QFile::encodeName(path).constData(),
                        O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    fchmod(fd, 0600);
    close(fd);
}

// A file that is there but cannot be read holds settings that were never
// read: written over, they would be lost.
bool cannotBeRead(const QString& path) {
    QFile file(path);
    return file.exists() && !file.open(QIODevice::ReadOnly);
}

std::optional<ino_t> inodeOf(const QString& path) {
    struct stat info {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_ino;
}

}  // namespace

QString settingsFile(const QString& appName) {
    // A relative $XDG_CONFIG_HOME is invalid and ignored, as an empty one is.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString folder = QDir::isAbsolutePath(configHome) ? QDir::cleanPath(configHome)
                                                            : QDir::homePath() + QStringLiteral("/.config");
    return folder + QLatin1Char('/') + appName + QLatin1Char('/') + appName + QStringLiteral(".ini");
}

QString GetSetting(const QString& appName, const QString& section, const QString& key) {
    if (const auto kept = unwritten().find(appName); kept != unwritten().end()) {
        if (const auto text = kept->second.texts.find(iniKey(section, key)); text != kept->second.texts.end())
            return *text;
    }
    const QVariant value = QSettings(settingsFile(appName), QSettings::IniFormat).value(iniKey(section, key));
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    // Not plain text, or absent for Qt although the line may be there: in a
    // damaged file a stray quote makes Qt take every line up to the next quote,
    // section headers included, for one value of the line before.
    return lineAsItStands(settingsFile(appName), section, key);
}

void SaveSetting(const QString& appName, const QString& section, const QString& key, const QString& setting) {
    Unwritten& store = unwritten()[appName];
    if (store.file.isEmpty())
        store.file = settingsFile(appName);
    store.texts.insert(iniKey(section, key), setting);
}

QStringList FlushSettings() {
    QStringList refused;
    for (const auto& [appName, kept] : unwritten()) {
        const QString& file = kept.file;
        const QString folder = QFileInfo(file).path();
        if (notOwnOrALink(folder) || notOwnOrALink(file) || cannotBeRead(file) || !makeFolder(folder)) {
            refused << file;
            continue;
        }
        restrictToOwner(file);
        // Qt tells of a refused write only in its status. A format error of
        // the damaged file it read before stays there in place of a refused
        // write, so then the file itself tells: Qt writes a new one and
        // renames it over the old.
        const std::optional<ino_t> before = inodeOf(file);
        QSettings store(file, QSettings::IniFormat);
        for (auto text = kept.texts.begin(); text != kept.texts.end(); ++text)
            store.setValue(text.key(), *text);
        store.sync();
        const QSettings::Status status = store.status();
        if (status == QSettings::AccessError || (status == QSettings::FormatError && inodeOf(file) == before))
            refused << file;
    }
    unwritten().clear();
    return refused;
}

}  // namespace toolkit
