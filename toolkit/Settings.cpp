#include "toolkit/Settings.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <map>
#include <memory>
#include <optional>

namespace toolkit {
namespace {

// The stores that hold saved settings not yet written, by application name.
std::map<QString, std::unique_ptr<QSettings>>& unwritten() {
    static std::map<QString, std::unique_ptr<QSettings>> stores;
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

// Makes the file readable and writable by its owner only before Qt writes it.
// Qt replaces the file with a new one that takes the permissions of the file
// it replaces; a file it creates would take those of the umask (0644 as a rule).
void restrictToOwner(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    if (file.exists())
        file.setPermissions(ownerOnly);
    else
        file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly);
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
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           appName + QLatin1Char('/') + appName + QStringLiteral(".ini");
}

QString GetSetting(const QString& appName, const QString& section, const QString& key) {
    // A setting saved but not yet written is read from the store that keeps it.
    const QSettings fromFile(settingsFile(appName), QSettings::IniFormat);
    const auto kept = unwritten().find(appName);
    const QSettings& store = kept != unwritten().end() ? *kept->second : fromFile;
    const QVariant value = store.value(iniKey(section, key));
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    // Not plain text, or absent for Qt although the line may be there: in a
    // damaged file a stray quote makes Qt take every line up to the next quote,
    // section headers included, for one value of the line before.
    return lineAsItStands(settingsFile(appName), section, key);
}

void SaveSetting(const QString& appName, const QString& section, const QString& key, const QString& setting) {
    std::unique_ptr<QSettings>& store = unwritten()[appName];
    if (!store)
        store = std::make_unique<QSettings>(settingsFile(appName), QSettings::IniFormat);
    store->setValue(iniKey(section, key), setting);
}

QStringList FlushSettings() {
    QStringList refused;
    for (auto& [appName, store] : unwritten()) {
        const QString file = store->fileName();
        if (cannotBeRead(file)) {
            refused << file;
            continue;
        }
        restrictToOwner(file);
        // Qt tells of a refused write only in its status. A format error of
        // the damaged file it read before stays there in place of a refused
        // write, so then the file itself tells: Qt writes a new one and
        // renames it over the old.
        const std::optional<ino_t> before = inodeOf(file);
        store->sync();
        const QSettings::Status status = store->status();
        if (status == QSettings::AccessError || (status == QSettings::FormatError && inodeOf(file) == before))
            refused << file;
    }
    unwritten().clear();
    return refused;
}

}  // namespace toolkit
