#pragma once
// Writing one complete HTTP response (every response closes the connection).

#include <string>
#include <string_view>
#include <vector>

namespace norvex {

inline constexpr int kResponseWriteTimeoutMs = 10000;

struct HttpHeader {
  std::string_view name;
  std::string_view value;
};

// Status line, headers, Content-Length, "Connection: close", blank line, body.
std::string BuildHttpResponse(std::string_view status_line, std::string_view body,
                              const std::vector<HttpHeader>& headers);

// Writes the whole response within timeout_ms. Throws "HTTP: send failed" or a wait error.
void WriteHttpResponse(int fd, int timeout_ms, std::string_view status_line,
                       std::string_view body, const std::vector<HttpHeader>& headers);

// Writes raw bytes with one deadline for all of them; used for the fixed 503 response.
void WriteAllWithDeadline(int fd, std::string_view bytes, int timeout_ms);

}  // namespace norvex
