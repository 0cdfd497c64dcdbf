#pragma once
// One accepted connection, handled on its own worker thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/http_request.h"
#include "http/http_response.h"
#include "http/http_server.h"

namespace norvex {

// The descriptors of all connections whose worker still runs, by connection number (a
// number is never reused, a descriptor is).
class ConnectionRegistry {
 public:
  void Insert(std::uint64_t id, int fd);
  // Removes the connection and closes its descriptor, under the lock.
  void RemoveAndClose(std::uint64_t id);
  // shutdown(SHUT_RD) on every registered descriptor.
  void ShutdownAllForReading();
  // shutdown(SHUT_RDWR) on one connection if it is still registered: its worker's next
  // read or write fails at once.
  void ShutdownBoth(std::uint64_t id);

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, int> fds_;
};

// What the worker tells the accept loop; written by the worker, read by the loop.
struct ConnectionStatus {
  std::atomic<bool> done{false};           // the connection's very last action
  std::atomic<bool> token_checked{false};  // a request carrying the valid token was accepted
  std::atomic<bool> draining{false};       // answered; only waiting for the peer to finish
};

// Which Host values are served (see PlanResponse).
enum class HostRule {
  LoopbackNames,  // the server listens on a loopback address
  Any,            // the administrator chose another listen address
};

struct Connection {
  std::uint64_t id = 0;
  int fd = -1;  // owned: closed by HandleConnection through the registry
  std::string token;
  SessionHandler handler;
  bool peer_is_loopback = false;
  HostRule host_rule = HostRule::LoopbackNames;
  std::shared_ptr<ConnectionStatus> status;
  ConnectionRegistry& registry;
  ServerStop& stop;
  const HttpServerLimits& limits;  // the server's, which outlives every worker
  LogProvider log;                 // the run's log for /log; none: 404
  FailureReport& failures;         // the server's too
};

// What to do with a request: answer it, or hand it to the session handler.
struct PlannedResponse {
  std::string status_line;
  std::vector<HttpHeader> headers;
  std::string_view body;
  ResponseBody include_body = ResponseBody::Include;  // Omit for HEAD
  bool token_accepted = false;                        // the token probe succeeded
};
struct HandOverToSession {};
// "GET /log" with the valid token: the run's log, as the log provider gives it.
struct ServeLog {
  ResponseBody include_body = ResponseBody::Include;  // Omit for HEAD
};
using RequestPlan = std::variant<PlannedResponse, HandOverToSession, ServeLog>;

// Decides the answer for a request without touching a socket. /log asks for the token as
// /ws does (403 without it). A missing or repeated Host is answered 400; under HostRule::LoopbackNames a Host that does not name the
// loopback interface gets 403; methods other than GET and HEAD get 405.
RequestPlan PlanResponse(const HttpRequest& request, std::string_view token,
                         HostRule host_rule = HostRule::LoopbackNames);

// Worker-thread body: reads one request, answers it or runs the session, then
// deregisters and closes the descriptor and sets the done flag. Never throws.
void HandleConnection(Connection connection);

// Worker-thread body for a connection over the limit: reads its request head (for at
// most close_drain_ms), answers 503, drains and closes. Never throws.
void RefuseConnection(int fd, std::shared_ptr<ConnectionStatus> status,
                      const HttpServerLimits& limits, FailureReport& failures);

}  // namespace norvex
