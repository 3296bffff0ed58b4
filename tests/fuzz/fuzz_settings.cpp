// The settings file reader on arbitrary bytes: the bytes are the settings file,
// and the eight keys of the program are read from it. Properties:
// - every value read consists of what the file holds: characters of its text
//   (UTF-8), U+FFFD for bytes that are no character (an escape may cut a
//   character of several bytes), characters of bytes of the file,
//   and, where it holds a backslash, the characters that the INI escapes stand for;
// - a value is read the same the second time;
// - a file without "=" gives every key empty.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cstdint>

#include "Require.h"
#include "toolkit/Settings.h"

namespace {

const QStringList keys{"19", "21", "16", "13", "3", "9", "14", "18"};
const QString section = QStringLiteral("setting");

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)); }
bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The UTF-16 code units a value read from the file may hold. Qt's INI escapes
// are "\" and a letter for a control character, "\x" and hexadecimal digits, and
// "\" and octal digits; a run of digits stands for the lowest 16 bits of its number.
QSet<char16_t> unitsOf(const QByteArray& file) {
    QSet<char16_t> units{QChar::ReplacementCharacter};  // for bytes that are no character
    for (QChar c : QString::fromUtf8(file))
        units.insert(c.unicode());
    for (qsizetype at = file.indexOf('\\'); at >= 0; at = file.indexOf('\\', at + 1)) {
        for (char16_t control = 0; control < 0x20; ++control)
            units.insert(control);
        const bool hex = at + 1 < file.size() && file[at + 1] == 'x';
        quint32 number = 0;
        for (qsizetype digit = at + (hex ? 2 : 1);
             digit < file.size() && (hex ? isHexDigit(file[digit]) : isOctalDigit(file[digit])); ++digit) {
            number = number * (hex ? 16 : 8) + QByteArray(1, file[digit]).toUInt(nullptr, 16);
            units.insert(char16_t(number));
        }
    }
    return units;
}

// Qt removes quotes and escapes before it decodes the bytes between them, so a
// character may also be made of bytes of the file that stand apart.
bool isMadeOfTheFile(char32_t character, const QByteArray& file, const QSet<char16_t>& units) {
    const QString text = QString::fromUcs4(&character, 1);
    if (std::all_of(text.begin(), text.end(), [&](QChar c) { return units.contains(c.unicode()); }))
        return true;
    const QByteArray utf8 = text.toUtf8();
    return std::all_of(utf8.begin(), utf8.end(), [&](char byte) { return file.contains(byte); });
}

QTemporaryDir* config = nullptr;
int inputs = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    config = new QTemporaryDir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config->path()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // A new file for each input: Qt keeps what it read of a file and reads it
    // again only when its time or size changed, which a quick rewrite may not do.
    const QString appName = QStringLiteral("fuzz%1").arg(++inputs);
    const QString file = toolkit::settingsFile(appName);
    QDir().mkpath(QFileInfo(file).path());
    QFile ini(file);
    require(ini.open(QIODevice::WriteOnly) && ini.write(bytes) == bytes.size(),
            "cannot write the settings file");
    ini.close();

    const QSet<char16_t> units = unitsOf(bytes);
    for (const QString& key : keys) {
        const QString value = toolkit::GetSetting(appName, section, key);
        for (char32_t c : value.toUcs4())
            require(isMadeOfTheFile(c, bytes, units), "a value holds what the file does not");
        require(toolkit::GetSetting(appName, section, key) == value,
                "a value reads otherwise the second time");
        require(value.isEmpty() || bytes.contains('='), "a value read from a file without \"=\"");
    }
    QDir(QFileInfo(file).path()).removeRecursively();
    return 0;
}
