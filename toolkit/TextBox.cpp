#include "toolkit/TextBox.h"

#include "toolkit/Window.h"
#include "toolkit/internal/Events.h"
#include "toolkit/internal/FocusEvents.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QProxyStyle>
#include <limits>

namespace toolkit {
namespace {

class TextField : public QLineEdit {
public:
    TextField(TextBox& owner, QWidget* parent) : QLineEdit(parent), owner(owner) {}

    TextBox& owner;

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        // The click that brings the focus would place the caret and undo the
        // selection that GotFocus makes; the field takes that click as focus only.
        clickBroughtFocus = event->reason() == Qt::MouseFocusReason;
        if (internal::isFocusGained(this, *event))
            internal::fire(owner.GotFocus);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        clickBroughtFocus = false;
        if (internal::isFocusLost(*event))
            internal::fire(owner.LostFocus);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (!clickBroughtFocus)
            QLineEdit::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!clickBroughtFocus)
            QLineEdit::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (clickBroughtFocus)
            clickBroughtFocus = false;
        else
            QLineEdit::mouseReleaseEvent(event);
    }

private:
    bool clickBroughtFocus = false;
};

// Qt draws a password with the style's password character.
class MaskStyle : public QProxyStyle {
public:
    explicit MaskStyle(QChar mask) : mask(mask) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return mask.unicode();
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

private:
    QChar mask;
};

QLineEdit* field(const Control& control) { return static_cast<QLineEdit*>(control.widget()); }

// Qt's line edit keeps 32,767 characters unless told otherwise; a field has no
// limit of its own until one is set.
constexpr int noLimit = std::numeric_limits<int>::max();

}  // namespace

TextBox::TextBox(Window& parent) : Control(new TextField(*this, parent.widget())) {
    field(*this)->setMaxLength(noLimit);
}

void TextBox::setText(const QString& text) { field(*this)->setText(text); }
QString TextBox::text() const { return field(*this)->text(); }

void TextBox::setSelStart(int start) { field(*this)->setCursorPosition(start); }

int TextBox::selStart() const {
    const QLineEdit* f = field(*this);
    return f->hasSelectedText() ? f->selectionStart() : f->cursorPosition();
}

void TextBox::setSelLength(int length) { field(*this)->setSelection(selStart(), length); }

int TextBox::selLength() const { return field(*this)->selectionLength(); }

void TextBox::setPasswordChar(QChar mask) {
    QLineEdit* f = field(*this);
    if (mask.isNull()) {
        f->setEchoMode(QLineEdit::Normal);
        return;
    }
    auto* style = new MaskStyle(mask);
    style->setParent(f);
    f->setStyle(style);
    f->setEchoMode(QLineEdit::Password);
}

void TextBox::setAlignment(Alignment alignment) {
    field(*this)->setAlignment((alignment == Alignment::Right ? Qt::AlignRight : Qt::AlignLeft) |
                               Qt::AlignVCenter);
}

void TextBox::setMaxLength(int length) { field(*this)->setMaxLength(length > 0 ? length : noLimit); }

void TextBox::setInputMethod(InputMethod mode) {
    QLineEdit* f = field(*this);
    if (mode == InputMethod::Disabled) {
        f->setAttribute(Qt::WA_InputMethodEnabled, false);
    } else {
        f->setAttribute(Qt::WA_InputMethodEnabled, true);
        f->setInputMethodHints(Qt::ImhPreferLatin | Qt::ImhNoPredictiveText);
    }
}

}  // namespace toolkit
