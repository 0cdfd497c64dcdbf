#pragma once
// The HTTP server's limits and time-outs, as one value. The named constants are the
// defaults the program runs with; a test gives the server its own, at test scale.

#include <cstddef>

#include "http/failure_report.h"
#include "http/http_request.h"
#include "http/http_response.h"
#include "http/ws_codec.h"

namespace norvex {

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

struct HttpServerLimits {
  int max_connections = kMaxConnections;
  int listen_backlog = kListenBacklog;
  int max_refusals = kMaxRefusals;
  int refusal_write_timeout_ms = k503WriteTimeoutMs;
  std::size_t max_idle_workers = kMaxIdleWorkers;
  int idle_worker_linger_ms = kIdleWorkerLingerMs;

  int request_timeout_ms = kRequestTimeoutMs;  // the whole request
  int request_first_byte_timeout_ms = kRequestFirstByteTimeoutMs;
  std::size_t request_head_limit = kRequestHeadLimit;
  std::size_t request_body_limit = kRequestBodyLimit;
  int response_write_timeout_ms = kResponseWriteTimeoutMs;
  int close_drain_ms = kCloseDrainMs;
  // At most one line of each kind of connection failure per interval (FailureReport).
  int failure_report_interval_ms = kFailureReportIntervalMs;

  // What each WebSocket session's codec is opened with (SessionStart::websocket).
  WsSettings websocket = kWsSessionSettings;
};

}  // namespace norvex
