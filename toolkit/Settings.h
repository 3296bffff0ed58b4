#pragma once
// The per-user settings store: texts kept by application name, section and key,
// in one INI file for each application name under the user's configuration
// folder, $XDG_CONFIG_HOME/<name>/<name>.ini (~/.config when that is unset or
// not an absolute path). The file may hold secrets, so only its owner may read
// it: the folders made for it are the owner's alone (0700), the file too (0600).
#include <QString>
#include <QStringList>

namespace toolkit {

// The stored text; "" for a key that does not exist. A value edited by hand
// into something that is not plain text (a list, a number in Qt's own form)
// reads as the text of its line as it stands.
QString GetSetting(const QString& appName, const QString& section, const QString& key);

// Keeps the text under the key, creating what is needed and replacing an
// earlier value. It reaches the file with the next FlushSettings.
void SaveSetting(const QString& appName, const QString& section, const QString& key, const QString& setting);

// Writes every kept setting to its file, which is replaced as a whole or not at
// all. Gives the files that could not be written; empty when all were. A file
// or folder that is a symbolic link or belongs to another user is not written.
QStringList FlushSettings();

// The file that holds the settings of an application name.
QString settingsFile(const QString& appName);

}  // namespace toolkit
