// Code page 932: the codes of characters, the characters of codes, and the
// bytes of texts both ways, invalid byte sequences included.
#include <iconv.h>

#include <QRandomGenerator>
#include <QtTest>

#include "toolkit/CodePage.h"

namespace {

// The signed 16-bit code of a double-byte character from its two bytes.
qint32 doubleByte(quint16 bytes) { return bytes - 0x10000; }

// The bytes of a code: one byte, or for a negative code its two bytes, lead byte first.
QByteArray bytesOf(qint32 code) {
    // A code from 0 to 255 is its own byte: 65 gives the single byte 0x41.
    if (code >= 0)
        return QByteArray(1, char(code));
    // The cast adds 65536 to a negative code, which undoes doubleByte: -32096 becomes 33440, that
    // is 0x82A0, and gives the bytes 0x82 and 0xA0.
    const auto bytes = quint16(code);
    return QByteArray(1, char(bytes >> 8)) + char(bytes & 0xFF);
}

// The conversion of bytes to text as it was first written, one byte at a time
// through iconv: the byte alone, else the byte with the next as a pair, else
// U+FFFD. Slow, and plainly right; fromAnsi must agree with it on every input.
class PerByteConversion {
public:
    // With the byte order in its name, the encoding gets no byte order mark from iconv; a mark
    // would count as one more character in decodeOne.
    PerByteConversion() : cd_(iconv_open("UTF-32LE", "CP932")) {}
    ~PerByteConversion() { iconv_close(cd_); }

    // For 0x85 0x82 0xA0, the byte 0x85 is no character alone or with 0x82, so it becomes U+FFFD
    // and the walk moves on by that one byte. Then 0x82 fails alone, but 0x82 0xA0 is a pair and
    // gives あ.
    QString operator()(const QByteArray& bytes) {
        QString out;
        for (qsizetype i = 0; i < bytes.size();) {
            // Trying one byte first splits no valid pair, because a lead byte alone is no
            // character.
            if (auto c = decodeOne(bytes.constData() + i, 1)) {
                out += QString::fromUcs4(&*c, 1);
                i += 1;
            } else if (i + 1 < bytes.size() && (c = decodeOne(bytes.constData() + i, 2))) {
                out += QString::fromUcs4(&*c, 1);
                i += 2;
            } else {
                out += QChar(0xFFFD);
                i += 1;
            }
        }
        return out;
    }

private:
    // Gives a character only if the bytes, all of them, make exactly one; a lead byte alone, an
    // undefined byte or an unassigned pair gives nothing.
    std::optional<char32_t> decodeOne(const char* bytes, size_t size) {
        // Puts the converter back in its initial state, so that nothing left from a failed attempt
        // reaches this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char32_t out[2];
        char* in = const_cast<char*>(bytes);
        char* outPtr = reinterpret_cast<char*>(out);
        size_t outLeft = sizeof out;
        // The output has room for two characters, 8 bytes, so that a second one would show:
        // exactly one leaves 4 bytes free. Input left over also counts as a failure.
        if (iconv(cd_, &in, &size, &outPtr, &outLeft) == size_t(-1) || size != 0 ||
            outLeft != sizeof out - sizeof(char32_t))
            return std::nullopt;
        return out[0];
    }

    iconv_t cd_;
};

// Random bytes with many lead bytes, trail bytes and undefined bytes in them,
// so that pairs, broken pairs and lone lead bytes all occur often.
QByteArray randomBytes(QRandomGenerator& random, qsizetype size) {
    // QByteArrayLiteral takes the length from the literal itself, so the \x00 in the third kind
    // does not cut off the bytes after it.
    static const QByteArray kinds[] = {
        QByteArrayLiteral("\x81\x82\x83\x88\x89\x9F\xE0\xEA\xED\xEE\xF0\xFA\xFC"),  // lead bytes
        QByteArrayLiteral("\x40\x7E\x7F\x80\x9E\x9F\xA0\xFC"),  // trail bytes and their edges
        QByteArrayLiteral("\x00\x0A\x0D +AOK\xA1\xB1\xDF"),     // single-byte characters
        QByteArrayLiteral("\x80\xA0\xFD\xFE\xFF"),              // no character
    };
    QByteArray out;
    for (qsizetype i = 0; i < size; ++i) {
        const QByteArray& kind = kinds[random.bounded(4)];
        // One byte in four is drawn from all 256 values, so that bytes missing from the lists
        // occur too; the others come from the kind just chosen.
        out += random.bounded(4) == 0 ? char(random.bounded(256)) : kind[random.bounded(kind.size())];
    }
    return out;
}

}  // namespace

// The tables check chosen characters, codes and byte sequences in each direction. The last two
// tests go further: one takes every code through all four functions, the other compares fromAnsi
// with PerByteConversion.
class CodePageTest : public QObject {
    Q_OBJECT

private slots:
    void ansiCode_data();
    void ansiCode();
    void ansiChar_data();
    void ansiChar();
    void toAnsi_data();
    void toAnsi();
    void fromAnsi_data();
    void fromAnsi();
    void everyCodeRoundTrips();
    void fromAnsiAgreesWithTheConversionByteByByte();
};

void CodePageTest::ansiCode_data() {
    QTest::addColumn<char32_t>("character");
    QTest::addColumn<qint32>("code");

    QTest::newRow("NUL") << char32_t(0) << 0;
    QTest::newRow("A") << char32_t(U'A') << 65;
    QTest::newRow("backslash") << char32_t(U'\\') << 0x5C;
    QTest::newRow("tilde") << char32_t(U'~') << 0x7E;
    QTest::newRow("DEL") << char32_t(0x7F) << 0x7F;
    QTest::newRow("half-width full stop") << char32_t(U'｡') << 0xA1;
    QTest::newRow("half-width a") << char32_t(U'ｱ') << 0xB1;
    QTest::newRow("half-width semi-voiced mark") << char32_t(U'ﾟ') << 0xDF;
    QTest::newRow("ideographic space") << char32_t(U'　') << doubleByte(0x8140);
    QTest::newRow("hiragana a") << char32_t(U'あ') << doubleByte(0x82A0);
    QTest::newRow("kanji") << char32_t(U'漢') << doubleByte(0x8ABF);
    QTest::newRow("last kanji") << char32_t(U'黑') << doubleByte(0xFC4B);
    QTest::newRow("NEC row 13") << char32_t(U'①') << doubleByte(0x8740);
    // This character has two codes, 0xED40 and 0xFA5C. ansiChar_data expects both to give the
    // character, while ansiCode must settle on the second.
    QTest::newRow("NEC/IBM pair gets IBM code") << char32_t(U'纊') << doubleByte(0xFA5C);
    QTest::newRow("NEC/JIS pair gets JIS code") << char32_t(U'≒') << doubleByte(0x81E0);
    QTest::newRow("user-defined first") << char32_t(0xE000) << doubleByte(0xF040);
    // The area runs without gaps from U+E000 to U+E757, 1880 characters: ten lead bytes, 0xF0 to
    // 0xF9, with 188 trail bytes each.
    QTest::newRow("user-defined last") << char32_t(0xE757) << doubleByte(0xF9FC);
    // 63 is also the answer for a character without a code, as in the rows below, so the result
    // alone does not tell the two cases apart.
    QTest::newRow("question mark itself") << char32_t(U'?') << 63;
    QTest::newRow("unrepresentable: e acute") << char32_t(U'é') << 63;
    QTest::newRow("unrepresentable: euro") << char32_t(U'€') << 63;
    QTest::newRow("unrepresentable: hangul") << char32_t(U'한') << 63;
    QTest::newRow("unrepresentable: outside the BMP") << char32_t(U'😀') << 63;
    QTest::newRow("unrepresentable: surrogate") << char32_t(0xD800) << 63;
    QTest::newRow("unrepresentable: beyond Unicode") << char32_t(0x110000) << 63;
}

void CodePageTest::ansiCode() {
    QFETCH(char32_t, character);
    QFETCH(qint32, code);
    QCOMPARE(qint32(toolkit::ansiCode(character)), code);
}

void CodePageTest::ansiChar_data() {
    QTest::addColumn<qint32>("code");
    QTest::addColumn<QString>("character");  // null: no character has the code
    // A null text, not an empty one, stands for no character. The NUL row differs from it: its
    // text has one character, U+0000.
    const QString none;

    QTest::newRow("NUL") << 0 << QString(QChar(0));
    QTest::newRow("A") << 65 << u"A"_qs;
    QTest::newRow("DEL") << 0x7F << QString(QChar(0x7F));
    QTest::newRow("half-width a") << 0xB1 << u"ｱ"_qs;
    QTest::newRow("hiragana a") << doubleByte(0x82A0) << u"あ"_qs;
    // Trail bytes skip 0x7F and go on at 0x80, so the pair on the near side of the gap is valid
    // and 0x817F below is not.
    QTest::newRow("trail byte 0x80") << doubleByte(0x8180) << u"÷"_qs;
    QTest::newRow("NEC code of a pair") << doubleByte(0xED40) << u"纊"_qs;
    QTest::newRow("IBM code of a pair") << doubleByte(0xFA5C) << u"纊"_qs;
    QTest::newRow("user-defined") << doubleByte(0xF040) << QString(QChar(0xE000));

    QTest::newRow("undefined byte 0x80") << 0x80 << none;
    QTest::newRow("undefined byte 0xA0") << 0xA0 << none;
    QTest::newRow("undefined byte 0xFD") << 0xFD << none;
    QTest::newRow("undefined byte 0xFF") << 0xFF << none;
    QTest::newRow("lead byte alone") << 0x82 << none;
    // 0x82A0 as a positive number is 33440. Double-byte codes are negative, so only -32096 stands
    // for the character.
    QTest::newRow("unsigned form of a double-byte code") << 0x82A0 << none;
    QTest::newRow("256") << 256 << none;
    QTest::newRow("-32769") << -32769 << none;
    // This is -97632, whose low 16 bits are again 0x82A0: a conversion that cut the code to 16
    // bits before checking its range would find あ here.
    QTest::newRow("hiragana a wrapped past 16 bits") << doubleByte(0x82A0) - 0x10000 << none;
    QTest::newRow("largest 32-bit") << std::numeric_limits<qint32>::max() << none;
    QTest::newRow("smallest 32-bit") << std::numeric_limits<qint32>::min() << none;
    QTest::newRow("0x8000") << doubleByte(0x8000) << none;
    QTest::newRow("0xFFFF") << doubleByte(0xFFFF) << none;
    QTest::newRow("trail byte too low") << doubleByte(0x813F) << none;
    QTest::newRow("trail byte 0x7F") << doubleByte(0x817F) << none;
    QTest::newRow("trail byte too high") << doubleByte(0x81FD) << none;
    QTest::newRow("unassigned row") << doubleByte(0x8540) << none;
    // Both bytes are characters on their own, but together they are two characters, and a code
    // stands for one.
    QTest::newRow("two half-width characters") << doubleByte(0xB1B2) << none;
    QTest::newRow("half-width then a letter") << doubleByte(0xB141) << none;
}

void CodePageTest::ansiChar() {
    QFETCH(qint32, code);
    QFETCH(QString, character);
    const auto found = toolkit::ansiChar(code);
    // Checks first that a character was found exactly when one is expected; a failed QCOMPARE
    // leaves the function, so the text is compared only after that.
    QCOMPARE(found.has_value(), !character.isNull());
    if (found)
        QCOMPARE(*found, character);
}

void CodePageTest::toAnsi_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("ASCII") << "user 1" << QByteArray("user 1");
    // The length is given because a QByteArray made from a plain C string would end at the NUL.
    QTest::newRow("NUL inside") << QString(u"a"_qs + QChar(0) + u"b"_qs) << QByteArray("a\0b", 3);
    QTest::newRow("mixed") << u"Aあｱ漢"_qs << QByteArray("A\x82\xA0\xB1\x8A\xBF");
    QTest::newRow("unrepresentable") << u"é€한"_qs << QByteArray("???");
    // The emoji takes two UTF-16 units, a surrogate pair, yet must give one question mark and not
    // two.
    QTest::newRow("outside the BMP is one character") << u"a😀b"_qs << QByteArray("a?b");
    QTest::newRow("lone surrogate") << QString(u"a"_qs + QChar(0xD800) + u"b"_qs) << QByteArray("a?b");
}

void CodePageTest::toAnsi() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toolkit::toAnsi(text), bytes);
}

void CodePageTest::fromAnsi_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString bad(QChar(0xFFFD));

    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("ASCII") << QByteArray("+OK 2 320\r\n") << "+OK 2 320\r\n";
    QTest::newRow("NUL inside") << QByteArray("a\0b", 3) << QString(u"a"_qs + QChar(0) + u"b"_qs);
    QTest::newRow("mixed") << QByteArray("A\x82\xA0\xB1\x8A\xBF") << u"Aあｱ漢"_qs;
    QTest::newRow("lead byte at the end") << QByteArray("a\x82") << u"a"_qs + bad;
    // A blank, 0x20, lies below the trail bytes, which start at 0x40. The lead byte becomes U+FFFD
    // and the blank must stay in the text.
    QTest::newRow("lead byte with a blank") << QByteArray("\x82 b") << bad + u" b"_qs;
    QTest::newRow("lead byte with DEL") << QByteArray("\x81\x7F") << bad + QChar(0x7F);
    QTest::newRow("unassigned pair before a character") << QByteArray("\x85\x82\xA0") << bad + u"あ"_qs;
    QTest::newRow("unassigned pair") << QByteArray("\x85\x40") << bad + u"@"_qs;
    // Each undefined byte gives a U+FFFD of its own; a run of them is not drawn together into one.
    QTest::newRow("undefined bytes") << QByteArray("\x80\xA0\xFD\xFF") << bad + bad + bad + bad;
}

void CodePageTest::fromAnsi() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(toolkit::fromAnsi(bytes), text);
}

// Every code that stands for a character gives back that character through
// every function: its bytes, its text and its code (the code the character
// prefers, where two codes share it) agree.
void CodePageTest::everyCodeRoundTrips() {
    // Counted so that the test cannot pass by finding too few characters, as the loop skips codes
    // without one. The 191 expected single bytes are 128 of ASCII and the 63 from 0xA1 to 0xDF.
    int characters = 0;
    // Covers the pairs 0x8000 to 0xFFFF as -32768 to -1, then the single bytes 0 to 255.
    for (qint32 code = -32768; code <= 255; ++code) {
        const auto character = toolkit::ansiChar(code);
        if (!character)
            continue;
        ++characters;
        const QByteArray bytes = bytesOf(code);
        QCOMPARE(toolkit::fromAnsi(bytes), *character);
        // Code 0xED40 gives 纊, whose preferred code is 0xFA5C. That code must lead back to 纊, but
        // the bytes from toAnsi are compared only when the loop reaches 0xFA5C itself.
        const qint16 preferred = toolkit::ansiCode(character->toUcs4().first());
        QCOMPARE(toolkit::ansiChar(preferred), character);
        if (preferred == code)
            QCOMPARE(toolkit::toAnsi(*character), bytes);
    }
    // ASCII and half-width katakana; JIS X 0208 with the NEC and IBM rows; the user-defined area.
    QCOMPARE(characters, 191 + 7724 + 1880);
}

void CodePageTest::fromAnsiAgreesWithTheConversionByteByByte() {
    PerByteConversion reference;
    // All 65536 two-byte inputs, so each possible pair is met, valid or broken, as well as two
    // single characters side by side.
    for (int pair = 0; pair < 0x10000; ++pair) {
        const QByteArray bytes = QByteArray(1, char(pair >> 8)) + char(pair & 0xFF);
        QCOMPARE(toolkit::fromAnsi(bytes), reference(bytes));
    }

    // The seed differs from run to run; the failure message below gives it with the bytes in hex,
    // so that a failing input can be tried again.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    for (int round = 0; round < 2000; ++round) {
        // Sizes run from 1 to 199, as bounded leaves out its upper end. Longer inputs show whether
        // fromAnsi finds its place again after a broken pair.
        const QByteArray bytes = randomBytes(random, random.bounded(1, 200));
        QVERIFY2(toolkit::fromAnsi(bytes) == reference(bytes),
                 qPrintable(QStringLiteral("seed %1, bytes %2").arg(seed).arg(bytes.toHex(' '))));
    }
}

// Runs the tests without an application object, as the conversions here are plain function calls
// that need no event loop.
QTEST_APPLESS_MAIN(CodePageTest)
#include "tst_codepage.moc"
