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

// While it lives, the end of the session waits: the settings are being read
// from a store that waits for its answer (the keyring's), and the window
// closed now would save its fields half filled in. Once the last one has gone,
// a session end that came meanwhile closes the window.
class SessionEndHeld {
public:
    SessionEndHeld();
    ~SessionEndHeld();
    SessionEndHeld(const SessionEndHeld&) = delete;
    SessionEndHeld& operator=(const SessionEndHeld&) = delete;
};

// Lets the next session end close the window again, for the next test.
void undoSessionEnd();

}  // namespace toolkit::internal
