#pragma once
// The message count in a server's reply to STAT.
#include <QString>
#include <optional>

// The count as the server sent it: the characters from the fifth (the first
// after "+OK ") up to the first blank, CR or LF, or the end of the reply,
// whatever its length. Nothing when that text does not read as a number.
std::optional<QString> countOfStatReply(const QString& reply);
