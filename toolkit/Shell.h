#pragma once
// Starting another program.
#include <QString>

namespace toolkit {

// Window styles of a started program: 1 is a normal window that takes the focus.
enum WindowStyle : int { vbNormalFocus = 1 };

// Starts the program that a command line names and returns at once, without
// waiting for it. The line is split into the program and its arguments at
// blanks, double quotes group ("/opt/My Mail/mail" --new), and the program is
// started directly: no shell ever sees the line. A program named without a
// path is looked for along PATH. Returns whether the program could be started;
// false for an empty line. The window style is the new program's own affair on
// this desktop: a program's first window opens normally and takes the focus.
bool Shell(const QString& commandLine, int windowStyle = vbNormalFocus);

}  // namespace toolkit
