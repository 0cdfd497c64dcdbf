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
// A connection that has sent nothing by then is dropped, so idle connections cannot
// hold the server's slots for the whole request deadline.
inline constexpr int kRequestFirstByteTimeoutMs = 2000;

struct HttpRequest {
  std::string method;
  std::string target;   // path and optional query
  std::string version;  // not validated
  std::string head;     // raw bytes up to and including the blank line
  std::string body;     // exactly Content-Length bytes, or empty
  std::string rest;     // bytes received after head and body
};

// Reads one request within timeout_ms, its first byte within first_byte_timeout_ms (0:
// no earlier limit). Line ends may be CR LF or a bare LF; the head is stored with CR LF.
// Throws std::runtime_error ("HTTP: ...").
HttpRequest ReadHttpRequest(int fd, int timeout_ms, std::size_t head_limit,
                            std::size_t body_limit, int first_byte_timeout_ms = 0);

// Socket-free steps of ReadHttpRequest.
// The offset just past the blank line that ends the head ("\r\n\r\n", or with bare LFs),
// or none.
std::optional<std::size_t> FindHeadEnd(std::string_view buffer);
// Splits buffer into head (line ends made CR LF) and rest and parses the request line.
// Throws on a bad line.
HttpRequest ParseRequestHead(std::string buffer, std::size_t head_end);
// The announced body length (0 without a Content-Length). Throws on a bad or big value.
std::size_t ParseBodyLength(const HttpRequest& request, std::size_t body_limit);

// Value of the first header named `name` (ASCII case ignored), blanks and tabs trimmed.
std::optional<std::string_view> FindHeader(const HttpRequest& request, std::string_view name);
std::optional<std::string_view> FindHeaderInHead(std::string_view head, std::string_view name);
// How many header lines are named `name`.
std::size_t CountHeader(const HttpRequest& request, std::string_view name);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// text without blanks and tabs at either end.
std::string_view TrimBlanks(std::string_view text);

}  // namespace norvex
