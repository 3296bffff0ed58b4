/*
 * Keeps the on state in a checkable QPushButton alone, translating it to and from 0 and 1.
 */
#include "toolkit/CheckBox.h"

#include "toolkit/Window.h"

#include <QPushButton>

namespace toolkit {
namespace {
QPushButton* button(const Control& control) { return static_cast<QPushButton*>(control.widget()); }
}  // namespace

CheckBox::CheckBox(Window& parent, const QString& caption)
    : Control(new QPushButton(caption, parent.widget())) {
    button(*this)->setCheckable(true);
}

// Any value but 1 turns it off: after setValue(2), value() gives 0.
void CheckBox::setValue(int value) { button(*this)->setChecked(value == 1); }
int CheckBox::value() const { return button(*this)->isChecked() ? 1 : 0; }

}  // namespace toolkit
