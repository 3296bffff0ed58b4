// The code page 932 conversions on arbitrary input:
// - any bytes become at most one character each, and that text goes back to
//   bytes and comes back as it was, but for U+FFFD (bytes that were no
//   character), which comes back as "?";
// - any text becomes one or two bytes for each character, and what those bytes
//   come back as has as many characters and sends the same bytes again.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

#include "Require.h"
#include "toolkit/CodePage.h"

using toolkit::fromAnsi;
using toolkit::toAnsi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QString received = fromAnsi(bytes);
    require(received.size() <= bytes.size(), "more characters than bytes received");
    QString expected = received;
    expected.replace(QChar(0xFFFD), u'?');
    require(fromAnsi(toAnsi(received)) == expected, "received text does not come back through the code page");

    const QString typed = QString::fromUtf8(bytes);
    const qsizetype characters = typed.toUcs4().size();
    const QByteArray sent = toAnsi(typed);
    require(sent.size() >= characters && sent.size() <= 2 * characters,
            "not one or two bytes sent for each character");
    const QString back = fromAnsi(sent);
    require(back.toUcs4().size() == characters, "the bytes sent come back as another number of characters");
    require(toAnsi(back) == sent, "the bytes sent come back as a text that sends other bytes");
    return 0;
}
