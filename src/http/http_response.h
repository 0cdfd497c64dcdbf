#pragma once
// Writing one complete HTTP response (every response closes the connection).

#include <string>
#include <string_view>
#include <vector>

namespace norvex {

inline constexpr int kResponseWriteTimeoutMs = 10000;
// After the last byte of a response (or a WebSocket close), how long unread input is
// drained before the descriptor is closed, so the peer reads the end instead of a reset.
inline constexpr int kCloseDrainMs = 1000;

struct HttpHeader {
  std::string_view name;
  std::string_view value;
};

enum class ResponseBody { Include, Omit };

// Status line, headers, Content-Length, "Connection: close", blank line, body. With
// ResponseBody::Omit (the answer to HEAD) the body's length is announced but not sent.
std::string BuildHttpResponse(std::string_view status_line, std::string_view body,
                              const std::vector<HttpHeader>& headers,
                              ResponseBody include = ResponseBody::Include);

// Writes the whole response within timeout_ms. Throws "HTTP: send failed" or a wait error.
void WriteHttpResponse(int fd, int timeout_ms, std::string_view status_line,
                       std::string_view body, const std::vector<HttpHeader>& headers,
                       ResponseBody include = ResponseBody::Include);

}  // namespace norvex
