#pragma once
// Conversions of texts to numbers, shared by the settings window and the check cycle.
#include <QString>
#include <optional>

namespace toolkit {

// Whether a text is a number: optional blanks, an optional sign, decimal digits
// with at most one decimal point (at least one digit), an optional exponent
// ("e" or "E", an optional sign, digits), optional blanks. The empty text is
// not a number, nor are hexadecimal forms, group separators, full-width digits,
// "inf" or "nan".
bool isNumeric(const QString& text);

// The value of a text that isNumeric accepts, 0 for one too small to be told
// from 0; nothing for one too large for a double, nor for any other text.
std::optional<double> toDouble(const QString& text);

// A number rounded to the nearest whole number, an exact half to the even
// neighbour, as a 16-bit signed integer; nothing when the result lies outside
// -32768 to 32767.
std::optional<qint16> toInt16(double value);

// The same for a text; nothing for a text that is not a number.
std::optional<qint16> toInt16(const QString& text);

// 16-bit signed arithmetic of counters: the sum wraps as 16-bit registers do.
qint16 addInt16(qint16 a, qint16 b);

}  // namespace toolkit
