#pragma once
// A check box drawn as a push button that stays pressed while it is on.
#include "toolkit/Control.h"

namespace toolkit {

class Window;

class CheckBox : public Control {
public:
    CheckBox(Window& parent, const QString& caption);

    void setValue(int value);  // 0 off, 1 on
    int value() const;
};

}  // namespace toolkit
