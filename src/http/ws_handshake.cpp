/*
 * Decides whether a request head may become a WebSocket and builds the response bytes without
 * sending them. IsWebSocketUpgrade is the loose test, looking at the method and two headers, while
 * AnswerUpgrade goes through the full list of checks and stops at the first that fails. Both share
 * the same header helpers, so they agree on what the Upgrade and Connection headers must say.
 */
#include "http/ws_handshake.h"

#include "http/ws_frame.h"

namespace norvex {
namespace {

constexpr std::string_view kBadRequest = "HTTP/1.1 400 Bad Request";
constexpr std::string_view kUpgradeRequired = "HTTP/1.1 426 Upgrade Required";
constexpr std::string_view kVersionHeader = "Sec-WebSocket-Version: 13";
constexpr std::size_t kKeyBase64Size = 24;  // 16 bytes: 22 digits and "=="

bool UpgradeNamesWebSocket(std::string_view head) {
  auto upgrade = FindHeaderInHead(head, "Upgrade");
  // The value is compared as a whole, so one that lists several protocols does not match; only
  // Connection is read as a list.
  return upgrade && EqualsIgnoreCase(*upgrade, "websocket");
}

bool ConnectionAsksUpgrade(std::string_view head) {
  auto connection = FindHeaderInHead(head, "Connection");
  return connection && ConnectionListsUpgrade(*connection);
}

bool IsValidRequestLine(std::string_view line) {
  return line.size() > 3 && line.starts_with("GET ") &&
         line.find(" HTTP/1.1") != std::string_view::npos;
}

bool IsBase64Digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '/';
}

UpgradeAnswer Reject(std::string_view status_line, std::string message,
                     std::string_view extra_header = {}) {
  std::string response(status_line);
  response.append("\r\n");
  if (!extra_header.empty()) response.append(extra_header).append("\r\n");
  // There is no body, and the zero length tells the client not to wait for one.
  response.append("Content-Length: 0\r\n\r\n");
  return {std::move(response), std::move(message)};
}

}  // namespace

bool ConnectionListsUpgrade(std::string_view value) {
  for (;;) {
    std::size_t comma = value.find(',');
    // Compared before the test for a missing comma, so the last element counts too. For
    // "keep-alive, Upgrade" the first pass fails and drops 11 characters; the second trims "
    // Upgrade" and matches.
    if (EqualsIgnoreCase(TrimBlanks(value.substr(0, comma)), "Upgrade")) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

bool IsWebSocketUpgrade(const HttpRequest& request) {
  return request.method == "GET" && UpgradeNamesWebSocket(request.head) &&
         ConnectionAsksUpgrade(request.head);
}

bool IsValidWebSocketKey(std::string_view key) {
  // The size test comes first and guarantees the 22 characters in front of "==" that the loop
  // checks.
  if (key.size() != kKeyBase64Size || !key.ends_with("==")) return false;
  for (char c : key.substr(0, kKeyBase64Size - 2)) {
    if (!IsBase64Digit(c)) return false;
  }
  return true;
}

UpgradeAnswer AnswerUpgrade(std::string_view head) {
  std::size_t line_end = head.find("\r\n");
  if (line_end == std::string_view::npos) {
    return Reject(kBadRequest, "WebSocket: malformed HTTP request line");
  }
  if (!IsValidRequestLine(head.substr(0, line_end))) {
    return Reject(kBadRequest, "WebSocket: invalid HTTP upgrade request");
  }
  if (!UpgradeNamesWebSocket(head)) {
    return Reject(kBadRequest, "WebSocket: missing Upgrade: websocket header");
  }
  if (!ConnectionAsksUpgrade(head)) {
    return Reject(kBadRequest, "WebSocket: missing Connection: Upgrade header");
  }
  auto version = FindHeaderInHead(head, "Sec-WebSocket-Version");
  // Compared as text, so "013" is refused as well.
  if (!version || *version != "13") {
    // The extra header names the version the client may retry with.
    return Reject(kUpgradeRequired, "WebSocket: unsupported WebSocket version", kVersionHeader);
  }
  auto key = FindHeaderInHead(head, "Sec-WebSocket-Key");
  if (!key || key->empty()) {
    return Reject(kBadRequest, "WebSocket: missing Sec-WebSocket-Key header");
  }
  if (!IsValidWebSocketKey(*key)) {
    return Reject(kBadRequest, "WebSocket: invalid Sec-WebSocket-Key header");
  }
  std::string response =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: ";
  // The accept value is derived from the key exactly as the client sent it, which lets the client
  // check that its own request was answered.
  response.append(WsAcceptValue(*key)).append("\r\n\r\n");
  return {std::move(response), std::nullopt};
}

}  // namespace norvex
