#include "check/ReplyClass.h"

ReplyClass classifyReply(const toolkit::FixedText<4>& head) {
    if (head == QStringLiteral("+OK ") || head == QStringLiteral("+OK\r") || head == QStringLiteral("+OK\n"))
        return ReplyClass::Positive;
    if (head == QStringLiteral("-ERR"))
        return ReplyClass::Negative;
    return ReplyClass::Other;
}
