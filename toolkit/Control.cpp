/*
 * Owns one Qt widget per control and forwards calls to it, turning twips into pixels for its
 * geometry.
 */
#include "toolkit/Control.h"

#include "toolkit/Screen.h"

#include <QWidget>

namespace toolkit {

Control::Control(QWidget* widget) : widget_(widget) { widget_->show(); }

// A Qt parent also deletes its children, so the control must go before the parent widget does;
// deleting the child first takes it off the parent's list.
Control::~Control() { delete widget_; }

void Control::move(int left, int top, int width, int height) {
    widget_->setGeometry(pixelsX(left), pixelsY(top), pixelsX(width), pixelsY(height));
}

void Control::setEnabled(bool enabled) { widget_->setEnabled(enabled); }
bool Control::enabled() const { return widget_->isEnabled(); }
void Control::setToolTip(const QString& tip) { widget_->setToolTip(tip); }
void Control::setAccessibleName(const QString& name) { widget_->setAccessibleName(name); }
void Control::setFocus() { widget_->setFocus(Qt::OtherFocusReason); }
bool Control::hasFocus() const { return widget_->hasFocus(); }

}  // namespace toolkit
