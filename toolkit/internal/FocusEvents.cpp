#include "toolkit/internal/FocusEvents.h"

namespace toolkit::internal {
namespace {

bool staysInWindow(Qt::FocusReason reason) {
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

constexpr char focusSeen[] = "toolkitFocusSeen";

}  // namespace

bool isFocusGained(QWidget* widget, const QFocusEvent& event) {
    QWidget* window = widget->window();
    const bool firstFocusOfWindow = !window->property(focusSeen).toBool();
    window->setProperty(focusSeen, true);
    // Activating a window gives the focus back to the control that had it: no
    // change, unless the window has just opened and this is its first focus.
    return firstFocusOfWindow || !staysInWindow(event.reason());
}

bool isFocusLost(const QFocusEvent& event) { return !staysInWindow(event.reason()); }

}  // namespace toolkit::internal
