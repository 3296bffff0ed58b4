// isNumeric, toDouble and toInt16 against a reference written here as a plain
// scanner of the number form, the C library's strtod and a rounding by hand.
#include <QString>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "Require.h"
#include "toolkit/Conversions.h"

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

qsizetype skipDigits(const QString& text, qsizetype i) {
    while (i < text.size() && isDigit(text[i]))
        ++i;
    return i;
}

// The number in a text without its blanks: blanks, a sign, digits with at most
// one point (one digit at least), an exponent with a sign and digits, blanks.
std::optional<std::string> numberIn(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    const qsizetype integerStart = i;
    i = skipDigits(text, i);
    qsizetype digits = i - integerStart;
    if (i < text.size() && text[i] == u'.') {
        const qsizetype fractionStart = ++i;
        i = skipDigits(text, i);
        digits += i - fractionStart;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        const qsizetype exponentStart = i;
        i = skipDigits(text, i);
        if (i == exponentStart)
            return std::nullopt;
    }
    const qsizetype end = i;
    while (i < text.size() && text[i] == u' ')
        ++i;
    if (i != text.size())
        return std::nullopt;
    return text.sliced(start, end - start).toStdString();
}

// The value as the C library reads it: nothing when too large for a double;
// a number too small is 0 or the nearest denormal.
std::optional<double> valueOf(const std::string& number) {
    errno = 0;
    const double value = std::strtod(number.c_str(), nullptr);
    if (std::isinf(value))
        return std::nullopt;
    return value;
}

std::optional<qint16> roundedToInt16(double value) {
    if (std::isnan(value))
        return std::nullopt;
    const double below = std::floor(value);
    const double fraction = value - below;
    double rounded = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0))
        rounded = below + 1;
    if (rounded < -32768.0 || rounded > 32767.0)
        return std::nullopt;
    return static_cast<qint16>(rounded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<std::string> number = numberIn(text);
    require(toolkit::isNumeric(text) == number.has_value(), "isNumeric differs from the reference");

    const std::optional<double> expected = number ? valueOf(*number) : std::nullopt;
    const std::optional<double> value = toolkit::toDouble(text);
    require(value.has_value() == expected.has_value(), "toDouble converts where the reference does not");
    if (value)
        require(*value == *expected, "toDouble gives another value than the reference");

    require(toolkit::toInt16(text) == (expected ? roundedToInt16(*expected) : std::nullopt),
            "toInt16 of the text differs from the reference");

    // The first eight bytes as a double: every value, NaN and the infinities among them.
    if (size >= sizeof(double)) {
        double raw;
        std::memcpy(&raw, data, sizeof raw);
        require(toolkit::toInt16(raw) == roundedToInt16(raw),
                "toInt16 of a double differs from the reference");
    }
    return 0;
}
