#pragma once
// The end of the desktop session: on logout or shutdown the program is asked to
// quit by SIGTERM, SIGHUP or the session manager. Each closes the program's
// start-up window as its close button does, so that its unload handler saves
// and ends the program.

namespace toolkit {
class Window;
}

namespace toolkit::internal {

// From now on the end of the session closes the window, once: a request that
// comes while the window is closing does nothing more.
void closeAtSessionEnd(Window& window);

// Whether the session's end has closed the window: no one is there to answer a
// message box then.
bool sessionEnding();

// Lets the next session end close the window again, for the next test.
void undoSessionEnd();

}  // namespace toolkit::internal
