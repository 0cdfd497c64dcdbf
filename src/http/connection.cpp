#include "http/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "http/embedded_assets.h"
#include "http/request_access.h"

namespace norvex {
namespace {

constexpr std::string_view kWebSocketPath = "/ws";
constexpr std::string_view kIndexPath = "/index.html";

PlannedResponse Forbidden() { return {"HTTP/1.1 403 Forbidden", {}, "Forbidden\n"}; }

PlannedResponse NotFound() {
  return {"HTTP/1.1 404 Not Found", {{"Content-Type", "text/plain"}}, "Not Found"};
}

PlannedResponse StaticFile(const EmbeddedAsset& asset) {
  return {"HTTP/1.1 200 OK",
          {{"Content-Type", asset.content_type},
           {"Content-Encoding", "gzip"},
           {"Cache-Control", "no-cache"}},
          std::string_view(reinterpret_cast<const char*>(asset.data), asset.size)};
}

void LogRequestFailure(const char* reason) {
  std::string line = std::string("HTTP request failed: ") + reason + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

void ConnectionRegistry::Insert(int fd) {
  std::lock_guard lock(mutex_);
  fds_.insert(fd);
}

void ConnectionRegistry::RemoveAndClose(int fd) {
  std::lock_guard lock(mutex_);
  fds_.erase(fd);
  ::close(fd);
}

void ConnectionRegistry::ShutdownAllForReading() {
  std::lock_guard lock(mutex_);
  for (int fd : fds_) ::shutdown(fd, SHUT_RD);
}

RequestPlan PlanResponse(const HttpRequest& request, std::string_view token) {
  std::string_view target(request.target);
  std::size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  std::string_view query = question == std::string_view::npos ? "" : target.substr(question + 1);
  bool upgrade = IsWebSocketUpgrade(request);

  if (upgrade || path == kWebSocketPath) {
    std::string_view origin = FindHeader(request, "Origin").value_or("");
    std::string_view host = FindHeader(request, "Host").value_or("");
    bool token_ok = QueryCarriesToken(query, token);
    if (path != kWebSocketPath) return Forbidden();
    if (!upgrade) {
      if (!token_ok) return Forbidden();
      return PlannedResponse{"HTTP/1.1 200 OK", {{"Cache-Control", "no-store"}}, ""};
    }
    if (token_ok && OriginMatchesHost(origin, host)) return HandOverToSession{};
    return Forbidden();
  }

  const EmbeddedAsset* asset = FindAsset(path);
  if (!asset) asset = FindAsset(kIndexPath);
  if (!asset) return NotFound();
  return StaticFile(*asset);
}

void HandleConnection(Connection connection) {
  try {
    HttpRequest request =
        ReadHttpRequest(connection.fd, kRequestTimeoutMs, kRequestHeadLimit, kRequestBodyLimit);
    RequestPlan plan = PlanResponse(request, connection.token);
    if (std::holds_alternative<HandOverToSession>(plan)) {
      connection.handler(connection.fd, connection.peer_is_loopback, std::move(request.head),
                         std::move(request.rest));
    } else {
      const auto& response = std::get<PlannedResponse>(plan);
      WriteHttpResponse(connection.fd, kResponseWriteTimeoutMs, response.status_line,
                        response.body, response.headers);
    }
  } catch (const std::exception& error) {
    LogRequestFailure(error.what());
  } catch (...) {
    LogRequestFailure("unknown error");
  }
  connection.registry.RemoveAndClose(connection.fd);
  connection.done->store(true);
}

}  // namespace norvex
