#include "http/http_response.h"

#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

#include "http/socket_io.h"

namespace norvex {

std::string BuildHttpResponse(std::string_view status_line, std::string_view body,
                              const std::vector<HttpHeader>& headers) {
  std::string response;
  response.reserve(256 + body.size());
  response.append(status_line).append("\r\n");
  for (const HttpHeader& header : headers) {
    response.append(header.name).append(": ").append(header.value).append("\r\n");
  }
  response.append("Content-Length: ").append(std::to_string(body.size()));
  response.append("\r\nConnection: close\r\n\r\n");
  response.append(body);
  return response;
}

void WriteAllWithDeadline(int fd, std::string_view bytes, int timeout_ms) {
  Deadline deadline = DeadlineAfter(timeout_ms);
  while (!bytes.empty()) {
    WaitForSocket(fd, POLLOUT, deadline, "write HTTP response");
    // Non-blocking, so a peer that stops reading cannot hold the send past the deadline.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    throw std::runtime_error("HTTP: send failed");
  }
}

void WriteHttpResponse(int fd, int timeout_ms, std::string_view status_line,
                       std::string_view body, const std::vector<HttpHeader>& headers) {
  WriteAllWithDeadline(fd, BuildHttpResponse(status_line, body, headers), timeout_ms);
}

}  // namespace norvex
