#pragma once
// The servers where a connection has set up TLS, remembered from check to
// check and from run to run, so that a later connection to one of them that
// does not get TLS can be refused: someone on the way may have hidden the
// server's offer of STLS. Kept in $XDG_STATE_HOME/pelmora/tls-servers
// (~/.local/state/pelmora/tls-servers), readable by the user alone, one
// server a line: its host and port. Deleting a line forgets that server.
#include <QString>

namespace toolkit::internal {

// Whether TLS was set up on a connection to the host and port.
bool hadTls(const QString& host, int port);
// Remembers that it was; false when the file could not be written.
bool rememberTls(const QString& host, int port);
// Where the servers are kept.
QString secureServersFile();

}  // namespace toolkit::internal
