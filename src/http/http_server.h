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
#include "http/server_stop.h"

namespace norvex {

// What a session handler is given for one accepted WebSocket upgrade.
struct SessionStart {
  int fd;                    // not owned: the server closes it after the handler returns
  bool peer_is_loopback;
  std::string request_head;  // the raw request head, line ends CR LF
  std::string leftover;      // bytes that arrived after the head
  ServerStop& stop;          // the server's stop request
};

// Runs one whole WebSocket session, on the connection's worker thread.
using SessionHandler = std::function<void(SessionStart start)>;

inline constexpr int kMaxConnections = 64;
// As deep as the connection table: a burst of connection attempts (a reloading browser
// among idle attackers) is queued instead of having its SYNs dropped for a second.
inline constexpr int kListenBacklog = kMaxConnections;
// Connections over the limit answered 503 at the same time; more are closed unanswered.
inline constexpr int kMaxRefusals = 16;
inline constexpr int k503WriteTimeoutMs = 10000;
// Finished workers kept waiting for the next connection, and for how long: a browser's
// page load or a stream of short requests then reuses threads instead of creating one per
// connection, and a quiet server is back to its accept loop alone soon after.
inline constexpr std::size_t kMaxIdleWorkers = 16;
inline constexpr int kIdleWorkerLingerMs = 500;
inline constexpr std::string_view kServiceUnavailableResponse =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Length: 19\r\n"
    "Connection: close\r\n"
    "\r\n"
    "Service Unavailable";

// Listens on host:port (numeric host, empty = wildcard) and serves connections until
// stop.Request() is called; returns after every worker has been joined. The stop request
// is cleared at start and again at the end. When all kMaxConnections are taken, one is
// closed to make room: a connection already answered that only waits for its peer to
// finish, else the oldest one that has not had a request with the valid token accepted;
// only when there is none, the newcomer gets the 503 response.
// Throws std::runtime_error when no listening socket can be opened.
void RunHttpServer(const std::string& host, int port, const std::string& token,
                   SessionHandler handler, ServerStop& stop);

// Opens the one listening socket (non-blocking) for a numeric host (empty = wildcard).
// IPv6 sockets are IPv6-only. Throws "getaddrinfo: <error>" or
// "could not bind to any address for <host>:<port>".
UniqueFd BindListeners(const std::string& host, int port, int backlog);

// "norvex-setup listening on http://<host>:<port>/" (IPv6 hosts in brackets), no newline.
std::string ListeningLine(const std::string& host, int port);

// Whether an accepted peer address is loopback: IPv4 127/8, ::1, or IPv4-mapped 127/8.
bool IsLoopbackPeer(const sockaddr_storage& peer);

}  // namespace norvex
