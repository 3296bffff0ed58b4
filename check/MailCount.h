#pragma once
// The message count in a server's reply to STAT.
#include <QString>
#include <optional>

// The count as the server sent it: the characters from the fifth (the first
// after "+OK ") up to the first blank, CR or LF, or the end of the reply,
// whatever its length. Nothing unless they are all decimal digits, as RFC 1939
// has the count: "-1", "3.0" or "1e999" is no count.
std::optional<QString> countOfStatReply(const QString& reply);

// Whether a count of digits stands for any messages. Read digit by digit, so
// that a count too long for any number still counts.
bool countsMail(const QString& count);
