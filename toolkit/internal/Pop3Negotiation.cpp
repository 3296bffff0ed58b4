#include "toolkit/internal/Pop3Negotiation.h"

#include <QList>

namespace toolkit::internal {

namespace {
const QByteArray crlf = "\r\n";

bool isPositive(const QByteArray& line) { return line == "+OK" || line.startsWith("+OK "); }
}  // namespace

bool isWholePositiveGreeting(const QByteArray& greeting) {
    // A greeting of one byte has no line end, at -1, which is also its size less two.
    return greeting.endsWith(crlf) && greeting.indexOf(crlf) == greeting.size() - 2 &&
           isPositive(greeting.chopped(2));
}

Answer stlsOffered(const QByteArray& capaReply) {
    const qsizetype firstEnd = capaReply.indexOf(crlf);
    if (firstEnd < 0)
        return Answer::Incomplete;
    if (!isPositive(capaReply.left(firstEnd)))
        return Answer::No;
    QList<QByteArray> lines = capaReply.mid(firstEnd + 2).split('\n');
    lines.removeLast();  // not ended yet, or empty
    bool stls = false;
    for (const QByteArray& line : lines) {
        const QByteArray capability = line.trimmed();
        if (capability == ".")
            return stls ? Answer::Yes : Answer::No;
        // Capability names are case-insensitive; STLS takes no arguments.
        if (capability.compare("STLS", Qt::CaseInsensitive) == 0)
            stls = true;
    }
    return Answer::Incomplete;
}

Answer stlsAccepted(const QByteArray& stlsReply) {
    const qsizetype end = stlsReply.indexOf(crlf);
    if (end < 0)
        return Answer::Incomplete;
    return isPositive(stlsReply.left(end)) ? Answer::Yes : Answer::No;
}

}  // namespace toolkit::internal
