#pragma once
// A command button. A disabled button raises no Click.
#include <functional>
#include "toolkit/Control.h"

namespace toolkit {

class Window;

class Button : public Control {
public:
    Button(Window& parent, const QString& caption);

    std::function<void()> Click;
};

}  // namespace toolkit
