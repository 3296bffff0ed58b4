/*
 * Wraps a QPushButton and passes its clicked signal to Click through internal::fire.
 */
#include "toolkit/Button.h"

#include "toolkit/Window.h"
#include "toolkit/internal/Events.h"

#include <QPushButton>

namespace toolkit {

Button::Button(Window& parent, const QString& caption) : Control(new QPushButton(caption, parent.widget())) {
    auto* button = static_cast<QPushButton*>(widget());
    // Inside a QDialog, Qt would otherwise let Return click the focused button.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [this] { internal::fire(Click); });
}

}  // namespace toolkit
