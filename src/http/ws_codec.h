#pragma once
// Server side of a WebSocket connection (RFC 6455, version 13): the opening handshake,
// then reading assembled messages and writing unmasked frames.

#include <cstdint>
#include <string>
#include <string_view>

#include "http/socket_io.h"
#include "http/ws_frame.h"

namespace norvex {

// The settings the setup session uses.
inline constexpr int kWsSessionReadTimeoutMs = 0;  // reads wait indefinitely
inline constexpr int kWsSessionHandshakeTimeoutMs = 5000;
inline constexpr int kWsSessionWriteTimeoutMs = 30000;
inline constexpr std::uint64_t kWsMaxFramePayload = 16 * 1024 * 1024;
inline constexpr std::uint64_t kWsMaxMessageSize = 16 * 1024 * 1024;

class WsCodec {
 public:
  // Performs the handshake on `fd` (not owned). Throws std::runtime_error after sending
  // a 400 or 426 response when the request is not an acceptable upgrade. Time-outs of
  // 0 or less mean none.
  WsCodec(int fd, std::string request_head, std::string leftover, int read_timeout_ms,
          int handshake_timeout_ms, std::uint64_t max_frame_payload,
          std::uint64_t max_message_size);
  WsCodec(const WsCodec&) = delete;
  WsCodec& operator=(const WsCodec&) = delete;

  void SetWriteTimeout(int ms);

  // The next complete data message. Empty when the peer sent a close frame (which has
  // been answered) or an empty message. Throws on protocol errors, limits, socket errors.
  std::string ReadMessage();

  // One text frame with the whole message; nothing when an earlier send failed.
  void SendText(std::string_view message);

  // Sends an empty close frame, once.
  void Close();

  bool IsCloseSent() const { return close_sent_; }
  bool SendFailed() const { return send_failed_; }

 private:
  void Handshake(const std::string& request_head);
  [[noreturn]] void RejectHandshake(std::string_view status_line, const std::string& message,
                                    std::string_view extra_header, Deadline deadline);
  // Reads one frame; `buffered` is the size of the message assembled so far, so a data
  // frame that would overflow the message limit is refused before its payload is read.
  WsFrame ReadFrame(std::uint64_t buffered);
  void SendFrame(std::uint8_t opcode, std::string_view payload);
  void WriteAll(std::string_view bytes, Deadline deadline);
  void ReadExact(char* destination, std::size_t count, Deadline deadline,
                 std::string_view label);

  int fd_;
  bool close_sent_ = false;
  bool send_failed_ = false;
  int read_timeout_ms_;
  int write_timeout_ms_ = 0;
  int handshake_timeout_ms_;
  std::uint64_t max_frame_payload_;
  std::uint64_t max_message_size_;
  std::string pending_;
};

}  // namespace norvex
