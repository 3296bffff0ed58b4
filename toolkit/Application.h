#pragma once
// The program's start and end.
#include <memory>

namespace toolkit {

class Window;

class Application {
public:
    // Opens the connection to the desktop. Without a display the program says
    // what is missing and exits.
    Application();
    ~Application();
    // Shows the start-up window and handles events until End. The end of the
    // desktop session closes the start-up window, as its close button does.
    // When the program already runs for the same settings file, that one's
    // start-up window gets StartedAgain instead, and this one returns 0 at once.
    int run(Window& startupWindow);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Ends the program at once: no further event of any window is handled.
void End();

// True once End has run.
bool ended();

}  // namespace toolkit
