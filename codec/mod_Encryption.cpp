#include "codec/mod_Encryption.h"

#include <QList>
#include <optional>

#include "toolkit/CodePage.h"

namespace mod_Encryption {

QString CodecBuffer;

namespace {

// The character that a piece of a stored text stands for: nothing when the
// piece is no decimal number in 32 bits (blanks around it and a "+" are read
// as QString::toInt reads them), or no character has that code.
std::optional<QString> characterOf(QStringView piece) {
    bool isNumber = false;
    const int code = piece.toInt(&isNumber, 10);
    if (!isNumber)
        return std::nullopt;
    return toolkit::ansiChar(code);
}

}  // namespace

QString scrambled(const QString& password, QStringView separator) {
    QString stored;
    // By code points, as toAnsi sends the password: a character outside the
    // Basic Multilingual Plane is one "?" on the connection, so it gets one code.
    for (char32_t character : password.toUcs4()) {
        stored += QString::number(toolkit::ansiCode(character));
        stored += separator;
    }
    return stored;
}

QString unscrambled(QStringView stored, QStringView separator) {
    QString password;
    qsizetype pieceStart = 0;
    qsizetype pieceEnd = stored.indexOf(separator);
    while (pieceEnd >= 0) {
        if (const auto character = characterOf(stored.sliced(pieceStart, pieceEnd - pieceStart)))
            password += *character;
        pieceStart = pieceEnd + separator.size();
        pieceEnd = stored.indexOf(separator, pieceStart);
    }
    return password;
}

void EncodePassword(const QString& text) { CodecBuffer = scrambled(text, Separator); }

void DecodePassword(const QString& text) { CodecBuffer += unscrambled(text, Separator); }

}  // namespace mod_Encryption
