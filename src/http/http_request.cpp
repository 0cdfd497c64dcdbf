#include "http/http_request.h"

#include <stdexcept>

#include "http/socket_stream.h"

namespace norvex {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::optional<std::size_t> FindHeadEnd(std::string_view buffer) {
  // The first line end (LF, with or without a CR before it) followed by an empty line.
  for (std::size_t at = buffer.find('\n'); at != std::string_view::npos;
       at = buffer.find('\n', at + 1)) {
    std::string_view next = buffer.substr(at + 1);
    if (next.starts_with("\n")) return at + 2;
    if (next.starts_with("\r\n")) return at + 3;
  }
  return std::nullopt;
}

std::string NormalizeLineEnds(std::string_view head) {
  bool bare = false;
  for (std::size_t at = head.find('\n'); at != std::string_view::npos && !bare;
       at = head.find('\n', at + 1)) {
    bare = at == 0 || head[at - 1] != '\r';
  }
  if (!bare) return std::string(head);
  std::string normalized;
  normalized.reserve(head.size() + 8);
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) normalized.push_back('\r');
    normalized.push_back(head[i]);
  }
  return normalized;
}

HttpRequest ParseRequestHead(std::string buffer, std::size_t head_end) {
  HttpRequest request;
  request.rest = buffer.substr(head_end);
  buffer.resize(head_end);
  request.head = NormalizeLineEnds(buffer);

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
                            std::size_t body_limit, int first_byte_timeout_ms) {
  SocketStream stream(fd, "HTTP");
  Deadline deadline = DeadlineAfter(timeout_ms);
  std::string buffer;
  buffer.reserve(kReadChunkSize);
  stream.ReadSome(buffer, EarlierOf(deadline, DeadlineAfter(first_byte_timeout_ms)),
                  "read HTTP request");
  std::optional<std::size_t> head_end;
  for (;;) {
    head_end = FindHeadEnd(buffer);
    if (head_end) break;
    if (buffer.size() > head_limit) throw std::runtime_error("HTTP: headers too large");
    stream.ReadSome(buffer, deadline, "read HTTP request");
  }

  HttpRequest request = ParseRequestHead(std::move(buffer), *head_end);
  std::size_t body_length = ParseBodyLength(request, body_limit);
  if (body_length == 0) return request;
  while (request.rest.size() < body_length) {
    stream.ReadSome(request.rest, deadline, "read HTTP request body");
  }
  request.body = request.rest.substr(0, body_length);
  request.rest.erase(0, body_length);
  return request;
}

namespace {

// Calls visit(value) for every header line named `name`, in order, until it returns false.
template <typename Visit>
void ForEachHeader(std::string_view head, std::string_view name, Visit visit) {
  std::size_t line_start = head.find(kLineEnd);
  if (line_start == std::string_view::npos) return;
  line_start += kLineEnd.size();
  for (;;) {
    std::size_t line_end = head.find(kLineEnd, line_start);
    if (line_end == std::string_view::npos || line_end == line_start) return;
    std::string_view line = head.substr(line_start, line_end - line_start);
    line_start = line_end + kLineEnd.size();
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (EqualsIgnoreCase(line.substr(0, colon), name) &&
        !visit(TrimBlanks(line.substr(colon + 1)))) {
      return;
    }
  }
}

}  // namespace

std::optional<std::string_view> FindHeaderInHead(std::string_view head, std::string_view name) {
  std::optional<std::string_view> found;
  ForEachHeader(head, name, [&](std::string_view value) {
    found = value;
    return false;
  });
  return found;
}

std::size_t CountHeader(const HttpRequest& request, std::string_view name) {
  std::size_t count = 0;
  ForEachHeader(request.head, name, [&](std::string_view) {
    ++count;
    return true;
  });
  return count;
}

std::optional<std::string_view> FindHeader(const HttpRequest& request, std::string_view name) {
  return FindHeaderInHead(request.head, name);
}

}  // namespace norvex
