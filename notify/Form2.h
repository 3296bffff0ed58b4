#pragma once
// The mail notice window: a borderless strip near the bottom of the screen that
// repeats the result of the last check in white letters on its picture.
// Double-clicking the text starts the mail program named in the settings
// window's Text4; double-clicking the window anywhere hides it.
#include "toolkit/Label.h"
#include "toolkit/Window.h"

class Form1;

class Form2 : public toolkit::Window {
public:
    explicit Form2(Form1& settings);

    toolkit::Label Label1{*this};  // the result of the last check

private:
    void Form_DblClick();
    void Label1_DblClick();

    Form1& settings_;
};
