#include "http/http_request.h"

#include <stdexcept>

#include "http/socket_io.h"

namespace norvex {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::optional<std::size_t> FindHeadEnd(std::string_view buffer) {
  std::size_t at = buffer.find(kHeadEnd);
  if (at == std::string_view::npos) return std::nullopt;
  return at + kHeadEnd.size();
}

HttpRequest ParseRequestHead(std::string buffer, std::size_t head_end) {
  HttpRequest request;
  request.rest = buffer.substr(head_end);
  buffer.resize(head_end);
  request.head = std::move(buffer);

  std::string_view line(request.head);
  line = line.substr(0, line.find(kLineEnd));
  std::size_t first = line.find(' ');
  std::size_t last = line.rfind(' ');
  if (line.empty() || first == std::string_view::npos || first == last) {
    throw std::runtime_error("HTTP: malformed request line");
  }
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, last - first - 1);
  request.version = line.substr(last + 1);
  return request;
}

std::size_t ParseBodyLength(const HttpRequest& request, std::size_t body_limit) {
  auto value = FindHeader(request, "Content-Length");
  if (!value || value->empty()) return 0;
  for (char c : *value) {
    if (c < '0' || c > '9') throw std::runtime_error("HTTP: invalid Content-Length header");
  }
  std::size_t length = 0;
  for (char c : *value) {
    length = length * 10 + static_cast<std::size_t>(c - '0');
    if (length > body_limit) throw std::runtime_error("HTTP: request body too large");
  }
  return length;
}

HttpRequest ReadHttpRequest(int fd, int timeout_ms, std::size_t head_limit,
                            std::size_t body_limit) {
  Deadline deadline = DeadlineAfter(timeout_ms);
  std::string buffer;
  buffer.reserve(kReadChunk);
  std::optional<std::size_t> head_end;
  for (;;) {
    ReceiveMore(fd, buffer, deadline, "read HTTP request");
    head_end = FindHeadEnd(buffer);
    if (head_end) break;
    if (buffer.size() > head_limit) throw std::runtime_error("HTTP: headers too large");
  }

  HttpRequest request = ParseRequestHead(std::move(buffer), *head_end);
  std::size_t body_length = ParseBodyLength(request, body_limit);
  if (body_length == 0) return request;
  while (request.rest.size() < body_length) {
    ReceiveMore(fd, request.rest, deadline, "read HTTP request body");
  }
  request.body = request.rest.substr(0, body_length);
  request.rest.erase(0, body_length);
  return request;
}

std::optional<std::string_view> FindHeaderInHead(std::string_view head, std::string_view name) {
  std::size_t line_start = head.find(kLineEnd);
  if (line_start == std::string_view::npos) return std::nullopt;
  line_start += kLineEnd.size();
  for (;;) {
    std::size_t line_end = head.find(kLineEnd, line_start);
    if (line_end == std::string_view::npos || line_end == line_start) return std::nullopt;
    std::string_view line = head.substr(line_start, line_end - line_start);
    line_start = line_end + kLineEnd.size();
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (EqualsIgnoreCase(line.substr(0, colon), name)) return TrimBlanks(line.substr(colon + 1));
  }
}

std::optional<std::string_view> FindHeader(const HttpRequest& request, std::string_view name) {
  return FindHeaderInHead(request.head, name);
}

bool ConnectionListsUpgrade(std::string_view value) {
  for (;;) {
    std::size_t comma = value.find(',');
    if (EqualsIgnoreCase(TrimBlanks(value.substr(0, comma)), "Upgrade")) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

bool IsWebSocketUpgrade(const HttpRequest& request) {
  if (request.method != "GET") return false;
  auto upgrade = FindHeader(request, "Upgrade");
  if (!upgrade || !EqualsIgnoreCase(*upgrade, "websocket")) return false;
  auto connection = FindHeader(request, "Connection");
  return connection && ConnectionListsUpgrade(*connection);
}

}  // namespace norvex
