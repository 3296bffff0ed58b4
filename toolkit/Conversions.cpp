#include "toolkit/Conversions.h"

#include <QRegularExpression>
#include <cmath>

namespace toolkit {

bool isNumeric(const QString& text) {
    // Anchored to the very end of the text: "$" would also match before a final line feed.
    static const QRegularExpression number(QRegularExpression::anchoredPattern(
        QStringLiteral(R"( *[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)? *)")));
    return number.match(text).hasMatch();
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
