#pragma once
// Reading one HTTP/1.1 request from a connection, and looking into its head.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace norvex {

inline constexpr int kRequestTimeoutMs = 10000;
inline constexpr std::size_t kRequestHeadLimit = 16384;
inline constexpr std::size_t kRequestBodyLimit = 65536;

struct HttpRequest {
  std::string method;
  std::string target;   // path and optional query
  std::string version;  // not validated
  std::string head;     // raw bytes up to and including the blank line
  std::string body;     // exactly Content-Length bytes, or empty
  std::string rest;     // bytes received after head and body
};

// Reads one request within timeout_ms. Throws std::runtime_error ("HTTP: ...").
HttpRequest ReadHttpRequest(int fd, int timeout_ms, std::size_t head_limit,
                            std::size_t body_limit);

// Socket-free steps of ReadHttpRequest.
// The offset just past "\r\n\r\n" in buffer, or none.
std::optional<std::size_t> FindHeadEnd(std::string_view buffer);
// Splits buffer into head and rest and parses the request line. Throws on a bad line.
HttpRequest ParseRequestHead(std::string buffer, std::size_t head_end);
// The announced body length (0 without a Content-Length). Throws on a bad or big value.
std::size_t ParseBodyLength(const HttpRequest& request, std::size_t body_limit);

// Value of the first header named `name` (ASCII case ignored), blanks and tabs trimmed.
std::optional<std::string_view> FindHeader(const HttpRequest& request, std::string_view name);
std::optional<std::string_view> FindHeaderInHead(std::string_view head, std::string_view name);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Whether a Connection header value lists "Upgrade" (case ignored) among its elements.
bool ConnectionListsUpgrade(std::string_view connection_value);

// GET with "Upgrade: websocket" and "Connection: ..., Upgrade".
bool IsWebSocketUpgrade(const HttpRequest& request);

}  // namespace norvex
