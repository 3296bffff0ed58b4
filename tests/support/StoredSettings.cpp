#include "StoredSettings.h"

#include <QFile>
#include <QSettings>

StoredSettings::StoredSettings() : before_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
}

StoredSettings::~StoredSettings() { qputenv("XDG_CONFIG_HOME", before_); }

bool StoredSettings::write(const Keys& keys) const {
    QSettings ini(file(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("setting"));
    for (auto it = keys.begin(); it != keys.end(); ++it)
        ini.setValue(it.key(), it.value());
    ini.endGroup();
    ini.sync();
    return ini.status() == QSettings::NoError;
}

StoredSettings::Keys StoredSettings::read() const {
    QSettings ini(file(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("setting"));
    Keys keys;
    for (const QString& key : ini.childKeys())
        keys.insert(key, ini.value(key).toString());
    return keys;
}
