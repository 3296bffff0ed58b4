// The stored form of the password on arbitrary input:
// - any stored text decodes to at most one character for each separator in it,
//   each the character that its code page 932 code stands for;
// - a password of characters of the code page comes back as typed, but for the
//   characters that the code page maps one way, which come back as their partners;
// - any password comes back as one that sends the same bytes to the server.
#include <QList>
#include <QString>
#include <cstdint>

#include "Require.h"
#include "codec/mod_Encryption.h"
#include "support/OneWayCharacters.h"
#include "support/ThroughTheStore.h"
#include "toolkit/CodePage.h"

using mod_Encryption::CodecBuffer;

namespace {

// Every character that a code of the code page stands for, then the one-way ones.
const QList<char32_t>& alphabet() {
    static const QList<char32_t> characters = [] {
        QList<char32_t> found;
        for (qint32 code = -32768; code <= 255; ++code) {
            if (const auto character = toolkit::ansiChar(code))
                found.append(character->toUcs4().first());
        }
        for (auto it = oneWayCharacters().keyBegin(); it != oneWayCharacters().keyEnd(); ++it)
            found.append(*it);
        return found;
    }();
    return characters;
}

void decodesAnyStoredText(const QString& stored) {
    CodecBuffer.clear();
    mod_Encryption::DecodePassword(stored);
    require(CodecBuffer.size() <= stored.count(mod_Encryption::Separator),
            "more characters decoded than separators stored");
    for (char32_t character : CodecBuffer.toUcs4()) {
        const auto ofItsCode = toolkit::ansiChar(toolkit::ansiCode(character));
        require(ofItsCode && ofItsCode->toUcs4().first() == character,
                "a decoded character is not the one its code stands for");
    }
}

// Two input bytes choose each character of the password.
void codePageCharactersComeBack(const uint8_t* data, size_t size) {
    QString password;
    QString expected;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char32_t character = alphabet()[(data[i] | data[i + 1] << 8) % alphabet().size()];
        password += QString::fromUcs4(&character, 1);
        const char32_t comesBack = oneWayCharacters().value(character, character);
        expected += QString::fromUcs4(&comesBack, 1);
    }
    require(throughTheStore(password) == expected, "a password of the code page did not come back");
}

void anyPasswordSendsTheSameBytes(const QString& password) {
    const QString restored = throughTheStore(password);
    require(restored.toUcs4().size() == password.toUcs4().size(),
            "the restored password has another number of characters");
    require(toolkit::toAnsi(restored) == toolkit::toAnsi(password),
            "the restored password sends other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    decodesAnyStoredText(text);
    codePageCharactersComeBack(data, size);
    anyPasswordSendsTheSameBytes(text);
    return 0;
}
