#pragma once
// The user ID and the password go onto the connection as the arguments of
// USER and PASS, in code page 932.
#include <QString>

// Whether a text can go out as the argument of a command: it holds no CR, LF
// or NUL, which would end the command and start another, and the code page
// has bytes for every character of it (any other would go out as "?").
bool canBeSent(const QString& argument);

// The test of START and CHECK before anything goes out: when the user ID or
// the password cannot be sent, a message box names the field and why, and the
// answer is false.
bool accountCanBeSent(const QString& user, const QString& password);
