#include "check/MailCount.h"

#include <algorithm>

namespace {
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
}  // namespace

std::optional<QString> countOfStatReply(const QString& reply) {
    const QString rest = reply.mid(4);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != QLatin1Char(' ') && rest[end] != QLatin1Char('\r') &&
           rest[end] != QLatin1Char('\n'))
        ++end;
    const QString count = rest.left(end);
    if (count.isEmpty() || !std::all_of(count.begin(), count.end(), isDigit))
        return std::nullopt;
    return count;
}

bool countsMail(const QString& count) {
    return std::any_of(count.begin(), count.end(), [](QChar c) { return c != u'0'; });
}
