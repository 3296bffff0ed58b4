// The stored form of the password: its codes and separators, what a hand-edited
// stored text decodes to, and the round trip of every character of code page 932.
#include <QRegularExpression>
#include <QSet>
#include <QtTest>
#include <algorithm>
#include <functional>

#include "codec/mod_Encryption.h"
#include "support/OneWayCharacters.h"
#include "support/ThroughTheStore.h"
#include "toolkit/CodePage.h"

using mod_Encryption::CodecBuffer;
using mod_Encryption::Separator;

namespace {

// A stored text written with "|" where the separator goes.
QString stored(QString pattern) { return pattern.replace(u'|', Separator.toString()); }

// Every character that a code of code page 932 stands for, each once, in the
// order of the codes: the double-byte characters, then the single-byte ones.
const QStringList& everyCharacter() {
    static const QStringList characters = [] {
        QStringList found;
        QSet<QString> seen;  // codes of the NEC and IBM rows share characters
        for (qint32 code = -32768; code <= 255; ++code) {
            const auto character = toolkit::ansiChar(code);
            if (character && !seen.contains(*character)) {
                seen.insert(*character);
                found.append(*character);
            }
        }
        return found;
    }();
    return characters;
}

qint16 codeOf(const QString& character) { return toolkit::ansiCode(character.toUcs4().first()); }

// All characters in one password, over and over until it is longer than 32,767
// characters: every code stands next to other codes, and a position counted in
// 16 bits could not reach its end.
QString everyCharacterTogether() {
    const QString once = everyCharacter().join(QString());
    QString password;
    while (password.size() <= 32767)
        password += once;
    return password;
}

using RoundTrip = std::function<QString(const QString&)>;

RoundTrip withSeparator(const QString& separator) {
    return [separator](const QString& password) {
        return mod_Encryption::unscrambled(mod_Encryption::scrambled(password, separator), separator);
    };
}

// The characters that do not come back when each is the whole password.
QStringList lostAlone(const RoundTrip& roundTrip) {
    QStringList lost;
    for (const QString& character : everyCharacter()) {
        if (roundTrip(character) != character)
            lost.append(character);
    }
    return lost;
}

// Whether a separator can never be found in the wrong place: four digits, no
// proper beginning equal to its end, and found inside the decimal text of no code.
bool followsRule(const QString& separator) {
    static const QRegularExpression fourDigits(u"^[0-9]{4}$"_qs);
    if (!fourDigits.match(separator).hasMatch())
        return false;
    for (qsizetype length = 1; length < separator.size(); ++length) {
        if (separator.first(length) == separator.last(length))
            return false;
    }
    return std::none_of(everyCharacter().begin(), everyCharacter().end(), [&](const QString& character) {
        return QString::number(codeOf(character)).contains(separator);
    });
}

}  // namespace

class EncryptionTest : public QObject {
    Q_OBJECT

private slots:
    void encodes_data();
    void encodes();
    void decodes_data();
    void decodes();
    void decodeAppendsToCodecBuffer();
    void unrepresentableComeBackAsSent_data();
    void unrepresentableComeBackAsSent();
    void oneWayCharactersComeBackAsTheirPartners_data();
    void oneWayCharactersComeBackAsTheirPartners();
    void noOtherCharacterMapsOneWay();
    void everyCharacterAloneSurvives();
    void everyCharacterTogetherSurvives();
    void separatorRule_data();
    void separatorRule();
};

void EncryptionTest::encodes_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("letters and digits") << "Ab1" << stored("65|98|49|");
    QTest::newRow("NUL, blank, tilde, DEL")
        << QString(QChar(0)) + u" ~"_qs + QChar(0x7F) << stored("0|32|126|127|");
    QTest::newRow("half-width katakana") << u"｡ｱﾟ"_qs << stored("161|177|223|");
    QTest::newRow("hiragana") << u"あい"_qs << stored("-32096|-32094|");
    QTest::newRow("kanji") << u"漢字"_qs << stored("-30017|-29030|");
    QTest::newRow("first and last double-byte") << u"　黑"_qs << stored("-32448|-949|");
    QTest::newRow("mixed") << u"aあｱ1"_qs << stored("97|-32096|177|49|");
    QTest::newRow("not in the code page") << u"é€"_qs << stored("63|63|");
    QTest::newRow("outside the BMP, one character") << u"x😀y"_qs << stored("120|63|121|");
}

void EncryptionTest::encodes() {
    QFETCH(QString, password);
    QFETCH(QString, expected);
    CodecBuffer = "left over";
    mod_Encryption::EncodePassword(password);
    QCOMPARE(CodecBuffer, expected);
}

void EncryptionTest::decodes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("password");

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("single- and double-byte") << stored("65|-32096|177|0|") << QString(u"Aあｱ"_qs + QChar(0));
    QTest::newRow("tail without separator ignored") << stored("65|66") << "A";
    QTest::newRow("no separator at all") << "65"
                                         << "";
    QTest::newRow("empty pieces skipped") << stored("|65||") << "A";
    QTest::newRow("not a number skipped") << stored("x|6.5|1e2|-|65|") << "A";
    QTest::newRow("beyond 32 bits skipped") << stored("4294967361|65|") << "A";
    QTest::newRow("beyond 16 bits skipped") << stored("-97632|33440|65|") << "A";
    QTest::newRow("lead byte alone skipped") << stored("130|65|") << "A";
    QTest::newRow("undefined byte skipped") << stored("128|160|253|255|65|") << "A";
    QTest::newRow("unassigned double-byte skipped") << stored("-31424|-32768|-1|65|") << "A";
    QTest::newRow("both codes of an NEC/IBM pair") << stored("-4800|-1444|") << u"纊纊"_qs;
    QTest::newRow("blanks and plus sign") << stored(" 65 |+66|") << "AB";
    QTest::newRow("leading zeros are decimal")
        << stored("065|0100|-032096|00|") << QString(u"Adあ"_qs + QChar(0));
}

void EncryptionTest::decodes() {
    QFETCH(QString, text);
    QFETCH(QString, password);
    CodecBuffer.clear();
    mod_Encryption::DecodePassword(text);
    QCOMPARE(CodecBuffer, password);
}

void EncryptionTest::decodeAppendsToCodecBuffer() {
    CodecBuffer = "xy";
    mod_Encryption::DecodePassword(stored("65|-32096|"));
    QCOMPARE(CodecBuffer, u"xyAあ"_qs);
    mod_Encryption::DecodePassword("");
    QCOMPARE(CodecBuffer, u"xyAあ"_qs);
}

// A character the code page lacks is "?" on the POP3 connection; after a restart
// the stored password must send the same bytes.
void EncryptionTest::unrepresentableComeBackAsSent_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("accented letter and euro") << u"café€"_qs;
    QTest::newRow("outside the BMP") << u"😀あ"_qs;
    QTest::newRow("yen sign, sent as backslash") << u"¥1"_qs;
}

void EncryptionTest::unrepresentableComeBackAsSent() {
    QFETCH(QString, password);
    const QString restored = throughTheStore(password);
    QCOMPARE(toolkit::toAnsi(restored), toolkit::toAnsi(password));
    QVERIFY(restored != password);
}

// Characters that code page 932 maps one way: their code stands for another
// character, their partner, which is what the password holds after a restart.
// It sends the same bytes.
void EncryptionTest::oneWayCharactersComeBackAsTheirPartners_data() {
    QTest::addColumn<QString>("character");
    QTest::addColumn<QString>("partner");
    for (auto [character, partner] : oneWayCharacters().asKeyValueRange()) {
        const QString text = QString::fromUcs4(&character, 1);
        QTest::addRow("%s U+%04X", qUtf8Printable(text), unsigned(character))
            << text << QString::fromUcs4(&partner, 1);
    }
}

void EncryptionTest::oneWayCharactersComeBackAsTheirPartners() {
    QFETCH(QString, character);
    QFETCH(QString, partner);
    QCOMPARE(throughTheStore(u"a"_qs + character + u"あ"_qs), u"a"_qs + partner + u"あ"_qs);
    QCOMPARE(toolkit::toAnsi(partner), toolkit::toAnsi(character));
}

// Every other character of the code page comes back as itself.
void EncryptionTest::noOtherCharacterMapsOneWay() {
    QList<char32_t> oneWay;
    for (char32_t character = 0; character <= 0x10FFFF; ++character) {
        const qint16 code = toolkit::ansiCode(character);
        if (code == '?' && character != U'?')
            continue;  // not in the code page
        if (toolkit::ansiChar(code)->toUcs4().first() != character)
            oneWay.append(character);
    }
    QCOMPARE(oneWay, oneWayCharacters().keys());
}

void EncryptionTest::everyCharacterAloneSurvives() {
    const QStringList& characters = everyCharacter();
    const auto singleByte =
        std::count_if(characters.begin(), characters.end(), [](const QString& c) { return codeOf(c) >= 0; });
    QCOMPARE(singleByte, 128 + 63);  // 0x00 to 0x7F and the katakana 0xA1 to 0xDF
    QVERIFY(characters.size() - singleByte > 7000);
    QCOMPARE(lostAlone(throughTheStore), QStringList());
}

void EncryptionTest::everyCharacterTogetherSurvives() {
    const QString password = everyCharacterTogether();
    QCOMPARE(throughTheStore(password), password);
}

// The same round trips with separators that break the rule lose characters,
// so the two tests above would catch a bad choice.
void EncryptionTest::separatorRule_data() {
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("safe");
    QTest::addColumn<QString>("lostExample");

    QTest::newRow("ours") << Separator.toString() << true << "";
    QTest::newRow("begins as it ends: 1212") << "1212" << false << QString(QChar(12));
    QTest::newRow("begins as it ends: 1001") << "1001" << false << "d";        // code 100
    QTest::newRow("inside a five-digit code") << "2448" << false << u"　"_qs;  // -32448
    QTest::newRow("inside a four-digit code") << "1444" << false << u"纊"_qs;  // -1444
}

void EncryptionTest::separatorRule() {
    QFETCH(QString, separator);
    QFETCH(bool, safe);
    QFETCH(QString, lostExample);

    QCOMPARE(followsRule(separator), safe);
    const RoundTrip roundTrip = withSeparator(separator);
    const QStringList lost = lostAlone(roundTrip);
    QCOMPARE(lost.isEmpty(), safe);
    if (!safe)
        QVERIFY(lost.contains(lostExample));
    const QString password = everyCharacterTogether();
    QCOMPARE(roundTrip(password) == password, safe);
}

QTEST_APPLESS_MAIN(EncryptionTest)
#include "tst_encryption.moc"
