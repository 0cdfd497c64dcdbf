#pragma once
// The web wizard's temporary HTTP server: one listening socket, each connection on a
// worker thread of its own (a finished worker waits a while for the next connection),
// stopped through a ServerStop.

#include <sys/socket.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "http/server_limits.h"
#include "http/server_stop.h"
#include "http/ws_codec.h"

namespace norvex {

// What a session handler is given for one accepted WebSocket upgrade.
struct SessionStart {
  int fd;                    // not owned: the server closes it after the handler returns
  bool peer_is_loopback;
  std::string request_head;  // the raw request head, line ends CR LF
  std::string leftover;      // bytes that arrived after the head
  ServerStop& stop;          // the server's stop request
  WsSettings websocket = kWsSessionSettings;  // what the session's codec is opened with
};

// Runs one whole WebSocket session, on the connection's worker thread.
using SessionHandler = std::function<void(SessionStart start)>;

// The run's complete log as "GET /log" serves it: the name a download gets and its text.
struct LogDocument {
  std::string file_name;
  std::string text;
};
// Gives the log as it stands now, on the connection's worker thread; may throw.
using LogProvider = std::function<LogDocument()>;

inline constexpr std::string_view kServiceUnavailableResponse =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Length: 19\r\n"
    "Connection: close\r\n"
    "\r\n"
    "Service Unavailable";

// Listens on host:port (numeric host, empty = wildcard) and serves connections until
// stop.Request() is called, within limits; returns after every worker has been joined. The
// stop request is cleared at start and again at the end. When all max_connections are
// taken, one is closed to make room: a connection already answered that only waits for its
// peer to finish, else the oldest one that has not had a request with the valid token
// accepted; only when there is none, the newcomer gets the 503 response.
// A request for /log with the valid token gets log's document (404 without one).
// Throws std::runtime_error when no listening socket can be opened.
void RunHttpServer(const std::string& host, int port, const std::string& token,
                   SessionHandler handler, ServerStop& stop, const HttpServerLimits& limits = {},
                   LogProvider log = {});

// Opens the one listening socket (non-blocking) for a numeric host (empty = wildcard).
// IPv6 sockets are IPv6-only. Throws "getaddrinfo: <error>" or
// "could not bind to any address for <host>:<port>".
UniqueFd BindListeners(const std::string& host, int port, int backlog);

// "norvex-setup listening on http://<host>:<port>/" (IPv6 hosts in brackets), no newline.
std::string ListeningLine(const std::string& host, int port);

// Whether an accepted peer address is loopback: IPv4 127/8, ::1, or IPv4-mapped 127/8.
bool IsLoopbackPeer(const sockaddr_storage& peer);

}  // namespace norvex
