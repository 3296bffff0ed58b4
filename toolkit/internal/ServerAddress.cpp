#include "toolkit/internal/ServerAddress.h"

#include <QHostAddress>

namespace toolkit::internal {

namespace {

// Only plain decimal digits: no sign, no blanks, no leading "0x".
std::optional<int> portOf(QStringView text) {
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int port = text.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

bool isIpv6(const QString& text) { return QHostAddress(text).protocol() == QAbstractSocket::IPv6Protocol; }

}  // namespace

std::optional<ServerAddress> parseServerAddress(const QString& text, int defaultPort) {
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        const QString host = text.mid(1, close - 1);
        const QStringView rest = QStringView(text).mid(close + 1);
        if (!isIpv6(host))
            return std::nullopt;
        if (rest.isEmpty())
            return ServerAddress{host, defaultPort};
        if (!rest.startsWith(QLatin1Char(':')))
            return std::nullopt;
        if (const auto port = portOf(rest.mid(1)))
            return ServerAddress{host, *port};
        return std::nullopt;
    }
    const qsizetype colons = text.count(QLatin1Char(':'));
    if (colons == 0)
        return ServerAddress{text, defaultPort};
    if (colons > 1)
        return isIpv6(text) ? std::optional(ServerAddress{text, defaultPort}) : std::nullopt;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString host = text.left(colon);
    const auto port = portOf(QStringView(text).mid(colon + 1));
    if (host.isEmpty() || !port)
        return std::nullopt;
    return ServerAddress{host, *port};
}

QString certificateNameOf(const QString& host) {
    return host.endsWith(QLatin1Char('.')) ? host.chopped(1) : host;
}

}  // namespace toolkit::internal
