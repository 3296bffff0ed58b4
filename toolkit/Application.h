#pragma once
// The program's start and end.
#include <memory>

namespace toolkit {

class Application {
public:
    // Opens the connection to the desktop. Without a display the program says
    // what is missing and exits.
    Application();
    ~Application();
    // Handles events until End.
    int run();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Ends the program at once: no further event of any window is handled.
void End();

// True once End has run.
bool ended();

}  // namespace toolkit
