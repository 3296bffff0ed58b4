#pragma once
// A configuration folder of the test's own in place of the user's: while it
// lives, XDG_CONFIG_HOME names a temporary folder, so the settings store reads
// and writes pelmora's file there. It starts without a settings file.
#include <QMap>
#include <QString>
#include <QTemporaryDir>

class StoredSettings {
public:
    using Keys = QMap<QString, QString>;

    StoredSettings();
    ~StoredSettings();
    StoredSettings(const StoredSettings&) = delete;
    StoredSettings& operator=(const StoredSettings&) = delete;

    QString folder() const { return dir_.path(); }
    QString file() const { return dir_.filePath(QStringLiteral("pelmora/pelmora.ini")); }
    // Writes a settings file holding these keys in the section "setting", as
    // the program writes them.
    bool write(const Keys& keys) const;
    // The keys of the section "setting" in the file, as the program reads them.
    Keys read() const;

private:
    QTemporaryDir dir_;
    QByteArray before_;
};
