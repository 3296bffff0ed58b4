#pragma once
// What the socket reads of a POP3 server's own replies before it hands the
// connection to the dialogue: the greeting, the answer to CAPA and to STLS.
#include <QByteArray>

namespace toolkit::internal {

// One whole positive line, "+OK" and CR LF, and nothing after it. Anything else
// (negative, cut short, two lines) goes to the dialogue as it came.
bool isWholePositiveGreeting(const QByteArray& greeting);

enum class Answer {
    Incomplete,  // more is to come
    Yes,         // CAPA: STLS is listed; STLS: the server begins TLS
    No,          // CAPA: refused or without STLS; STLS: refused
};

// The answer to CAPA: one negative line, or "+OK" and the capabilities up to a
// line holding only ".".
Answer stlsOffered(const QByteArray& capaReply);
// The one-line answer to STLS.
Answer stlsAccepted(const QByteArray& stlsReply);

}  // namespace toolkit::internal
