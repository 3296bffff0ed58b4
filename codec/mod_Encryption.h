#pragma once
// The stored form of the password: the code page 932 code of each character
// in decimal, each followed by a separator. It keeps the password from being
// read at a glance in the settings store; it uses no key and hides nothing more.
#include <QString>
#include <QStringView>

namespace mod_Encryption {

// Written behind every character code. Its four digits occur in the decimal
// text of no code, and no proper beginning of it equals its end, so the first
// place a search finds it in a stored text is always the one behind the first
// code: it never matches inside a code or across a code's end.
inline constexpr QStringView Separator = u"3290";
static_assert(Separator.size() == 4);

// The result of both operations; empty when the program starts.
extern QString CodecBuffer;

// Leaves the stored form of the password in CodecBuffer.
void EncodePassword(const QString& text);

// Appends the password that a stored text holds to CodecBuffer.
void DecodePassword(const QString& text);

// The two conversions with any separator; the operations above use Separator.
// A character that code page 932 cannot represent is stored as the code of
// "?", the byte that stands for it on the POP3 connection. Text behind the last
// separator is ignored, and a piece between separators that is no decimal
// number or no character code is skipped.
QString scrambled(const QString& password, QStringView separator);
QString unscrambled(QStringView stored, QStringView separator);

}  // namespace mod_Encryption
