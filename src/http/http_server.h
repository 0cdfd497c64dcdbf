#pragma once
// The web wizard's temporary HTTP server: one listening socket, one worker thread per
// connection, and a process-wide stop request.

#include <sys/socket.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace norvex {

// Runs one whole WebSocket session on an accepted upgrade request. Called on the
// connection's worker thread with the descriptor (which the server closes afterwards),
// whether the peer is a loopback address, the raw request head and the bytes that
// arrived after it.
using SessionHandler = std::function<void(int fd, bool peer_is_loopback,
                                          std::string request_head, std::string leftover)>;

inline constexpr int kListenBacklog = 16;
inline constexpr int kMaxConnections = 64;
inline constexpr int k503WriteTimeoutMs = 10000;
inline constexpr std::string_view kServiceUnavailableResponse =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Length: 19\r\n"
    "Connection: close\r\n"
    "\r\n"
    "Service Unavailable";

// Listens on host:port (numeric host, empty = wildcard) and serves connections until
// RequestHttpServerStop is called; returns after every worker has been joined.
// Throws std::runtime_error when no listening socket can be opened.
void RunHttpServer(const std::string& host, int port, const std::string& token,
                   SessionHandler handler);

// Sets the stop flag and wakes the accept loop. Safe from any thread, at any time.
void RequestHttpServerStop();
bool HttpServerStopRequested();

// Opens the one listening socket for a numeric host (empty = wildcard). IPv6 sockets
// are IPv6-only. Throws "getaddrinfo: <error>" or
// "could not bind to any address for <host>:<port>".
UniqueFd BindListeners(const std::string& host, int port, int backlog);

// "norvex-setup listening on http://<host>:<port>/" (IPv6 hosts in brackets), no newline.
std::string ListeningLine(const std::string& host, int port);

// Whether an accepted peer address is loopback: IPv4 127/8, ::1, or IPv4-mapped 127/8.
bool IsLoopbackPeer(const sockaddr_storage& peer);

}  // namespace norvex
