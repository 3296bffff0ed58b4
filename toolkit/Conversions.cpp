#include "toolkit/Conversions.h"

#include <cmath>

namespace toolkit {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// Read by hand: a regular expression would bring in and compile PCRE2, half a
// megabyte resident, for this one test.
bool isNumeric(const QString& text) {
    const qsizetype size = text.size();
    qsizetype i = 0;
    const auto at = [&](qsizetype k) { return k < size ? text[k] : QChar(); };
    const auto skipDigits = [&] {
        const qsizetype from = i;
        while (i < size && isDigit(text[i]))
            ++i;
        return i - from;
    };
    while (at(i) == u' ')
        ++i;
    if (at(i) == u'+' || at(i) == u'-')
        ++i;
    qsizetype mantissaDigits = skipDigits();
    if (at(i) == u'.') {
        ++i;
        mantissaDigits += skipDigits();
    }
    if (mantissaDigits == 0)
        return false;
    if (at(i) == u'e' || at(i) == u'E') {
        ++i;
        if (at(i) == u'+' || at(i) == u'-')
            ++i;
        if (skipDigits() == 0)
            return false;
    }
    while (at(i) == u' ')
        ++i;
    return i == size;
}

std::optional<double> toDouble(const QString& text) {
    if (!isNumeric(text))
        return std::nullopt;
    // Out of range, Qt gives infinity for a number too large and 0 for one too
    // small to be told from 0; the latter is 0.
    const double value = text.trimmed().toDouble();
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint16> toInt16(double value) {
    const double rounded = std::nearbyint(value);  // the default mode rounds half to even
    if (!(rounded >= -32768.0 && rounded <= 32767.0))
        return std::nullopt;
    return static_cast<qint16>(rounded);
}

std::optional<qint16> toInt16(const QString& text) {
    const auto value = toDouble(text);
    if (!value)
        return std::nullopt;
    return toInt16(*value);
}

qint16 addInt16(qint16 a, qint16 b) {
    return static_cast<qint16>(static_cast<quint16>(static_cast<quint16>(a) + static_cast<quint16>(b)));
}

}  // namespace toolkit
