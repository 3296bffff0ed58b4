#pragma once
// A text of a fixed width in characters. A value stored into it is left-justified:
// cut when longer, filled with spaces when shorter. It always reads back all its
// characters, the filling spaces included, and compares with them.
#include <QString>

namespace toolkit {

template <int Width>
class FixedText {
public:
    FixedText() : text_(Width, QLatin1Char(' ')) {}
    FixedText(const QString& value) { *this = value; }  // NOLINT: stores like an assignment

    FixedText& operator=(const QString& value) {
        text_ = value.left(Width).leftJustified(Width, QLatin1Char(' '));
        return *this;
    }

    const QString& text() const { return text_; }
    operator const QString&() const { return text_; }

    friend bool operator==(const FixedText& a, const QString& b) { return a.text_ == b; }

private:
    QString text_;
};

}  // namespace toolkit
