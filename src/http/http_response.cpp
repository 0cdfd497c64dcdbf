#include "http/http_response.h"

#include "http/socket_stream.h"

namespace norvex {

std::string BuildHttpResponse(std::string_view status_line, std::string_view body,
                              const std::vector<HttpHeader>& headers, ResponseBody include) {
  std::string response;
  response.reserve(256 + body.size());
  response.append(status_line).append("\r\n");
  for (const HttpHeader& header : headers) {
    response.append(header.name).append(": ").append(header.value).append("\r\n");
  }
  response.append("Content-Length: ").append(std::to_string(body.size()));
  response.append("\r\nConnection: close\r\n\r\n");
  if (include == ResponseBody::Include) response.append(body);
  return response;
}

void WriteHttpResponse(int fd, int timeout_ms, std::string_view status_line,
                       std::string_view body, const std::vector<HttpHeader>& headers,
                       ResponseBody include) {
  SocketStream(fd, "HTTP").WriteAll(BuildHttpResponse(status_line, body, headers, include),
                                    DeadlineAfter(timeout_ms), "write HTTP response");
}

}  // namespace norvex
