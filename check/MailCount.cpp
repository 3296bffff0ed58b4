#include "check/MailCount.h"

#include "toolkit/Conversions.h"

std::optional<QString> countOfStatReply(const QString& reply) {
    const QString rest = reply.mid(4);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != QLatin1Char(' ') && rest[end] != QLatin1Char('\r') &&
           rest[end] != QLatin1Char('\n'))
        ++end;
    const QString count = rest.left(end);
    if (!toolkit::isNumeric(count))
        return std::nullopt;
    return count;
}
