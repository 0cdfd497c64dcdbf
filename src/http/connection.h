#pragma once
// One accepted connection, handled on its own worker thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "http/http_request.h"
#include "http/http_response.h"
#include "http/http_server.h"

namespace norvex {

// The descriptors of all connections whose worker still runs.
class ConnectionRegistry {
 public:
  void Insert(int fd);
  // Removes fd and closes it, under the lock.
  void RemoveAndClose(int fd);
  // shutdown(SHUT_RD) on every registered descriptor.
  void ShutdownAllForReading();

 private:
  std::mutex mutex_;
  std::set<int> fds_;
};

struct Connection {
  int fd = -1;  // owned: closed by HandleConnection through the registry
  std::string token;
  SessionHandler handler;
  bool peer_is_loopback = false;
  std::shared_ptr<std::atomic<bool>> done;
  ConnectionRegistry& registry;
};

// What to do with a request: answer it, or hand it to the session handler.
struct PlannedResponse {
  std::string status_line;
  std::vector<HttpHeader> headers;
  std::string_view body;
};
struct HandOverToSession {};
using RequestPlan = std::variant<PlannedResponse, HandOverToSession>;

// Decides the answer for a request without touching a socket.
RequestPlan PlanResponse(const HttpRequest& request, std::string_view token);

// Worker-thread body: reads one request, answers it or runs the session, then
// deregisters and closes the descriptor and sets the done flag. Never throws.
void HandleConnection(Connection connection);

}  // namespace norvex
