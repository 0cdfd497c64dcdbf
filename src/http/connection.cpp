#include "http/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "base/unique_fd.h"
#include "http/embedded_assets.h"
#include "http/request_access.h"
#include "http/socket_stream.h"
#include "http/ws_handshake.h"

namespace norvex {
namespace {

constexpr std::string_view kWebSocketPath = "/ws";
constexpr std::string_view kLogPath = "/log";
constexpr std::string_view kIndexPath = "/index.html";

PlannedResponse BadRequest() { return {"HTTP/1.1 400 Bad Request", {}, "Bad Request\n"}; }

PlannedResponse Forbidden() { return {"HTTP/1.1 403 Forbidden", {}, "Forbidden\n"}; }

PlannedResponse MethodNotAllowed() {
  return {"HTTP/1.1 405 Method Not Allowed", {{"Allow", "GET, HEAD"}}, "Method Not Allowed\n"};
}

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

// The run's complete log as a download; it is not kept by the browser's cache.
void WriteLog(const Connection& connection, const ServeLog& plan) {
  if (!connection.log) {
    const PlannedResponse missing = NotFound();
    WriteHttpResponse(connection.fd, connection.limits.response_write_timeout_ms,
                      missing.status_line, missing.body, missing.headers, plan.include_body);
    return;
  }
  const LogDocument log = connection.log();
  const std::string disposition = "attachment; filename=\"" + log.file_name + "\"";
  const std::vector<HttpHeader> headers{{"Content-Type", "text/plain; charset=utf-8"},
                                        {"Cache-Control", "no-store"},
                                        {"Content-Disposition", disposition}};
  WriteHttpResponse(connection.fd, connection.limits.response_write_timeout_ms,
                    "HTTP/1.1 200 OK", log.text, headers, plan.include_body);
}

void LogRequestFailure(FailureReport& failures, const char* reason) {
  failures.Add(ConnectionFailure::Failed, std::string("HTTP request failed: ") + reason);
}

// The answer before the route is looked at, if the request gets one there.
std::optional<PlannedResponse> Refusal(const HttpRequest& request, HostRule host_rule) {
  if (CountHeader(request, "Host") != 1) return BadRequest();
  std::string_view host = FindHeader(request, "Host").value_or("");
  if (host.empty()) return BadRequest();
  if (host_rule == HostRule::LoopbackNames && !IsLoopbackHostName(host)) return Forbidden();
  if (request.method != "GET" && request.method != "HEAD") return MethodNotAllowed();
  return std::nullopt;
}

RequestPlan Route(const HttpRequest& request, std::string_view token) {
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
      PlannedResponse probe{"HTTP/1.1 200 OK", {{"Cache-Control", "no-store"}}, ""};
      probe.token_accepted = true;
      return probe;
    }
    if (token_ok && OriginMatchesHost(origin, host)) return HandOverToSession{};
    return Forbidden();
  }

  if (path == kLogPath) {
    if (!QueryCarriesToken(query, token)) return Forbidden();
    return ServeLog{};
  }

  const EmbeddedAsset* asset = FindAsset(path);
  if (!asset) asset = FindAsset(kIndexPath);
  if (!asset) return NotFound();
  return StaticFile(*asset);
}

}  // namespace

void ConnectionRegistry::Insert(std::uint64_t id, int fd) {
  std::lock_guard lock(mutex_);
  fds_[id] = fd;
}

void ConnectionRegistry::RemoveAndClose(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = fds_.find(id);
  if (found == fds_.end()) return;
  ::close(found->second);
  fds_.erase(found);
}

void ConnectionRegistry::ShutdownAllForReading() {
  std::lock_guard lock(mutex_);
  for (const auto& [id, fd] : fds_) ::shutdown(fd, SHUT_RD);
}

void ConnectionRegistry::ShutdownBoth(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = fds_.find(id);
  if (found != fds_.end()) ::shutdown(found->second, SHUT_RDWR);
}

RequestPlan PlanResponse(const HttpRequest& request, std::string_view token, HostRule host_rule) {
  if (auto refusal = Refusal(request, host_rule)) return *refusal;
  RequestPlan plan = Route(request, token);
  if (auto* response = std::get_if<PlannedResponse>(&plan); response && request.method == "HEAD") {
    response->include_body = ResponseBody::Omit;
  }
  if (auto* log = std::get_if<ServeLog>(&plan); log && request.method == "HEAD") {
    log->include_body = ResponseBody::Omit;
  }
  return plan;
}

void HandleConnection(Connection connection) {
  SocketStream stream(connection.fd, "HTTP");
  const HttpServerLimits& limits = connection.limits;
  bool answered = false;  // something was written, so the end is drained
  try {
    HttpRequest request =
        ReadHttpRequest(connection.fd, limits.request_timeout_ms, limits.request_head_limit,
                        limits.request_body_limit, limits.request_first_byte_timeout_ms);
    RequestPlan plan = PlanResponse(request, connection.token, connection.host_rule);
    if (std::holds_alternative<HandOverToSession>(plan)) {
      connection.status->token_checked = true;
      answered = true;
      connection.handler(SessionStart{connection.fd, connection.peer_is_loopback,
                                      std::move(request.head), std::move(request.rest),
                                      connection.stop, limits.websocket});
    } else if (const auto* log = std::get_if<ServeLog>(&plan)) {
      connection.status->token_checked = true;
      answered = true;
      WriteLog(connection, *log);
    } else {
      const auto& response = std::get<PlannedResponse>(plan);
      if (response.token_accepted) connection.status->token_checked = true;
      answered = true;
      WriteHttpResponse(connection.fd, limits.response_write_timeout_ms, response.status_line,
                        response.body, response.headers, response.include_body);
    }
  } catch (const std::exception& error) {
    LogRequestFailure(connection.failures, error.what());
  } catch (...) {
    LogRequestFailure(connection.failures, "unknown error");
  }
  if (answered) {
    connection.status->draining = true;
    stream.FinishAndDrain(limits.close_drain_ms);
  }
  connection.registry.RemoveAndClose(connection.id);
  connection.status->done.store(true);
}

void RefuseConnection(int fd, std::shared_ptr<ConnectionStatus> status,
                      const HttpServerLimits& limits, FailureReport& failures) {
  UniqueFd owned(fd);
  try {
    // Answering before the request arrived would make the peer's own request bytes meet
    // a closed socket and turn the reply into a reset.
    ReadHttpRequest(fd, limits.close_drain_ms, limits.request_head_limit,
                    limits.request_body_limit);
  } catch (const std::exception&) {
    // The reply goes out once the head was read or the time is up, whatever came.
  }
  try {
    SocketStream stream(fd, "HTTP");
    stream.WriteAll(kServiceUnavailableResponse, DeadlineAfter(limits.refusal_write_timeout_ms),
                    "write HTTP response");
    stream.FinishAndDrain(limits.close_drain_ms);
  } catch (const std::exception& error) {
    failures.Add(ConnectionFailure::Refused,
                 std::string("Failed to send HTTP 503 response: ") + error.what());
  }
  owned.Reset();
  status->done.store(true);
}

}  // namespace norvex
