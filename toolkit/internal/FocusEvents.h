#pragma once
// Turns Qt's focus events into a control's GotFocus and LostFocus. Qt also moves
// the focus when a window is activated, deactivated or opens a popup; those
// moves stay inside the window and are no focus change of its controls.
#include <QFocusEvent>
#include <QWidget>

namespace toolkit::internal {

// Whether a focus-in means that the widget has become its window's focus control.
bool isFocusGained(QWidget* widget, const QFocusEvent& event);
// Whether a focus-out means that the widget has stopped being that control.
bool isFocusLost(const QFocusEvent& event);

}  // namespace toolkit::internal
