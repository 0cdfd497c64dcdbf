#pragma once
// The WebSocket opening handshake (RFC 6455, version 13), free of sockets: every check of
// an upgrade request is made here, once, and yields the bytes to answer with.

#include <optional>
#include <string>
#include <string_view>

#include "http/http_request.h"

namespace norvex {

// Whether a Connection header value lists "Upgrade" (case ignored) among its elements.
bool ConnectionListsUpgrade(std::string_view connection_value);

// GET with "Upgrade: websocket" and "Connection: ..., Upgrade": the request asks for a
// WebSocket (whether it is an acceptable one is AnswerUpgrade's business).
bool IsWebSocketUpgrade(const HttpRequest& request);

// Whether a Sec-WebSocket-Key value is the Base64 form of 16 bytes.
bool IsValidWebSocketKey(std::string_view key);

struct UpgradeAnswer {
  std::string response;                // 101, or the 400/426 rejection
  std::optional<std::string> failure;  // the rejection's message; none for 101
};

// Checks a request head in order (request line, Upgrade, Connection, version, key) and
// answers the first failed check, or accepts.
UpgradeAnswer AnswerUpgrade(std::string_view head);

}  // namespace norvex
