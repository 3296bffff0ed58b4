#pragma once
// The forms of the server field: "host", "host:port", "[IPv6 address]:port".
#include <QString>
#include <optional>

namespace toolkit::internal {

struct ServerAddress {
    QString host;  // without the brackets of an IPv6 address
    int port;
};

// The host and port that a server field names, the port being `defaultPort`
// when the text gives none. A bare IPv6 address is a host alone. Empty when
// the text gives an empty host, or a port that is not a number from 1 to 65535.
std::optional<ServerAddress> parseServerAddress(const QString& text, int defaultPort);

// The name a server's certificate must bear: the host as typed, without the
// final dot of a fully qualified name ("mail.example.org." is "mail.example.org").
QString certificateNameOf(const QString& host);

}  // namespace toolkit::internal
