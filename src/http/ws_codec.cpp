#include "http/ws_codec.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "http/http_request.h"

namespace norvex {
namespace {

constexpr std::string_view kBadRequest = "HTTP/1.1 400 Bad Request";
constexpr std::string_view kUpgradeRequired = "HTTP/1.1 426 Upgrade Required";
constexpr std::string_view kVersionHeader = "Sec-WebSocket-Version: 13";
constexpr std::string_view kFrameLabel = "read websocket frame";
constexpr std::string_view kPayloadLabel = "read websocket frame payload";

bool IsDataOpcode(std::uint8_t opcode) {
  return opcode == kWsContinuation || opcode == kWsText || opcode == kWsBinary;
}

bool IsValidRequestLine(std::string_view line) {
  return line.size() > 3 && line.starts_with("GET ") &&
         line.find(" HTTP/1.1") != std::string_view::npos;
}

}  // namespace

WsCodec::WsCodec(int fd, std::string request_head, std::string leftover, int read_timeout_ms,
                 int handshake_timeout_ms, std::uint64_t max_frame_payload,
                 std::uint64_t max_message_size)
    : fd_(fd),
      read_timeout_ms_(read_timeout_ms),
      handshake_timeout_ms_(handshake_timeout_ms),
      max_frame_payload_(max_frame_payload),
      max_message_size_(max_message_size),
      pending_(std::move(leftover)) {
  Handshake(request_head);
}

void WsCodec::SetWriteTimeout(int ms) { write_timeout_ms_ = ms; }

void WsCodec::Handshake(const std::string& head) {
  Deadline deadline = DeadlineAfter(handshake_timeout_ms_);
  std::size_t line_end = head.find("\r\n");
  if (line_end == std::string::npos) {
    RejectHandshake(kBadRequest, "WebSocket: malformed HTTP request line", {}, deadline);
  }
  if (!IsValidRequestLine(std::string_view(head).substr(0, line_end))) {
    RejectHandshake(kBadRequest, "WebSocket: invalid HTTP upgrade request", {}, deadline);
  }
  auto upgrade = FindHeaderInHead(head, "Upgrade");
  if (!upgrade || !EqualsIgnoreCase(*upgrade, "websocket")) {
    RejectHandshake(kBadRequest, "WebSocket: missing Upgrade: websocket header", {}, deadline);
  }
  auto connection = FindHeaderInHead(head, "Connection");
  if (!connection || !ConnectionListsUpgrade(*connection)) {
    RejectHandshake(kBadRequest, "WebSocket: missing Connection: Upgrade header", {}, deadline);
  }
  auto version = FindHeaderInHead(head, "Sec-WebSocket-Version");
  if (!version || *version != "13") {
    RejectHandshake(kUpgradeRequired, "WebSocket: unsupported WebSocket version",
                    kVersionHeader, deadline);
  }
  auto key = FindHeaderInHead(head, "Sec-WebSocket-Key");
  if (!key || key->empty()) {
    RejectHandshake(kBadRequest, "WebSocket: missing Sec-WebSocket-Key header", {}, deadline);
  }
  std::string response =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: ";
  response.append(WsAcceptValue(*key)).append("\r\n\r\n");
  WriteAll(response, deadline);
}

void WsCodec::RejectHandshake(std::string_view status_line, const std::string& message,
                              std::string_view extra_header, Deadline deadline) {
  std::string response(status_line);
  response.append("\r\n");
  if (!extra_header.empty()) {
    response.append(extra_header);
    if (!extra_header.ends_with("\r\n")) response.append("\r\n");
  }
  response.append("Content-Length: 0\r\n\r\n");
  WriteAll(response, deadline);
  throw std::runtime_error(message);
}

std::string WsCodec::ReadMessage() {
  std::string message;
  for (;;) {
    WsFrame frame = ReadFrame(message.size());
    switch (frame.opcode) {
      case kWsContinuation:
      case kWsText:
      case kWsBinary:
        if (max_message_size_ - message.size() < frame.payload.size()) {
          throw std::runtime_error("WebSocket: message payload exceeds configured limit");
        }
        message.append(frame.payload);
        if (frame.fin) return message;
        break;
      case kWsClose:
        Close();
        return {};
      case kWsPing:
        SendFrame(kWsPong, frame.payload);
        break;
      case kWsPong:
        break;
      default:
        throw std::runtime_error("WebSocket: unknown opcode");
    }
  }
}

WsFrame WsCodec::ReadFrame(std::uint64_t buffered) {
  Deadline deadline = DeadlineAfter(read_timeout_ms_);
  char header[14];
  ReadExact(header, 2, deadline, kFrameLabel);
  std::size_t header_size = WsHeaderSize(static_cast<unsigned char>(header[1]));
  ReadExact(header + 2, header_size - 2, deadline, kFrameLabel);
  WsFrameHeader parsed = ParseWsFrameHeader(std::string_view(header, header_size));

  if (parsed.payload_length > max_frame_payload_) {
    throw std::runtime_error("WebSocket: frame payload exceeds configured limit");
  }
  if (IsDataOpcode(parsed.opcode) && max_message_size_ - buffered < parsed.payload_length) {
    throw std::runtime_error("WebSocket: message payload exceeds configured limit");
  }

  WsFrame frame;
  frame.fin = parsed.fin;
  frame.opcode = parsed.opcode;
  frame.payload.resize(static_cast<std::size_t>(parsed.payload_length));
  ReadExact(frame.payload.data(), frame.payload.size(), deadline, kPayloadLabel);
  if (parsed.masked) UnmaskWsPayload(frame.payload, parsed.mask);
  return frame;
}

void WsCodec::SendText(std::string_view message) {
  if (send_failed_) return;
  SendFrame(kWsText, message);
}

void WsCodec::Close() {
  if (close_sent_) return;
  close_sent_ = true;
  SendFrame(kWsClose, {});
}

void WsCodec::SendFrame(std::uint8_t opcode, std::string_view payload) {
  if (send_failed_) return;
  Deadline deadline = DeadlineAfter(write_timeout_ms_);
  try {
    WriteAll(EncodeWsFrame(opcode, payload), deadline);
  } catch (...) {
    send_failed_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    throw;
  }
}

void WsCodec::WriteAll(std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    int flags = MSG_NOSIGNAL;
    if (deadline) {
      if (std::chrono::steady_clock::now() >= *deadline) {
        throw std::runtime_error("WebSocket: timeout while writing to peer");
      }
      WaitForSocket(fd_, POLLOUT, deadline, "write to peer");
      flags |= MSG_DONTWAIT;
    }
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), flags);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    throw std::runtime_error("WebSocket: send failed");
  }
}

void WsCodec::ReadExact(char* destination, std::size_t count, Deadline deadline,
                        std::string_view label) {
  std::size_t taken = std::min(count, pending_.size());
  std::copy_n(pending_.data(), taken, destination);
  pending_.erase(0, taken);
  while (taken < count) {
    if (deadline) WaitForSocket(fd_, POLLIN, deadline, label);
    ssize_t got = ::recv(fd_, destination + taken, count - taken, deadline ? MSG_DONTWAIT : 0);
    if (got > 0) {
      taken += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) throw std::runtime_error("WebSocket: connection closed by peer");
    if (errno == EINTR || errno == EAGAIN) continue;
    throw std::runtime_error("WebSocket: recv failed");
  }
}

}  // namespace norvex
