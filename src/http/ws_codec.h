#pragma once
// Server side of a WebSocket connection (RFC 6455, version 13): the opening handshake,
// then reading assembled messages and writing unmasked frames over a SocketStream.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/server_stop.h"
#include "http/socket_stream.h"
#include "http/ws_assembler.h"
#include "http/ws_frame.h"

namespace norvex {

struct WsSettings {
  int read_timeout_ms = 0;       // one ReadMessage call; 0 or less: none
  int handshake_timeout_ms = 0;  // the whole handshake; 0 or less: none
  int write_timeout_ms = 0;      // one write; 0 or less: none
  WsLimits limits{};
  int ping_interval_ms = 0;  // silence from the peer before it is pinged; 0: never
  int pong_timeout_ms = 0;   // how long a ping may go unanswered; 0: the ping interval
};

inline constexpr std::uint64_t kWsMaxFramePayload = 16 * 1024 * 1024;
inline constexpr std::uint64_t kWsMaxMessageSize = 16 * 1024 * 1024;
inline constexpr int kWsSessionHandshakeTimeoutMs = 5000;
inline constexpr int kWsSessionWriteTimeoutMs = 30000;
inline constexpr int kWsSessionPingIntervalMs = 20000;
inline constexpr int kWsSessionPongTimeoutMs = 20000;

// The settings of the setup session: reads wait for the browser as long as it answers pings.
inline constexpr WsSettings kWsSessionSettings{
    0, kWsSessionHandshakeTimeoutMs, kWsSessionWriteTimeoutMs,
    {kWsMaxFramePayload, kWsMaxMessageSize}, kWsSessionPingIntervalMs, kWsSessionPongTimeoutMs};

inline constexpr std::string_view kWsGoingAwayReason = "going away";

class WsCodec {
 public:
  // Performs the handshake on `fd` (not owned). Throws std::runtime_error after sending
  // a 400 or 426 response when the request is not an acceptable upgrade. With a stop
  // request given, a read that ends because the server is stopping closes the connection
  // with 1001 "going away" instead of failing.
  WsCodec(int fd, std::string request_head, std::string leftover, const WsSettings& settings,
          const ServerStop* stop = nullptr);
  WsCodec(const WsCodec&) = delete;
  WsCodec& operator=(const WsCodec&) = delete;

  // The next complete data message (which may be empty). None when the connection is
  // closing: the peer sent a close frame (answered with its code), or the server is
  // stopping (1001 sent). A protocol violation is answered with a close frame carrying
  // 1002, 1007 or 1009 and then thrown, as are socket errors and a peer that answers no
  // ping in time.
  std::optional<std::string> ReadMessage();

  // One text frame with the whole message, after any queued ones; nothing when an
  // earlier send failed.
  void SendText(std::string_view message);
  // Adds one text frame to the queue that the next SendText, Flush or control frame
  // writes in one go.
  void QueueText(std::string_view message);
  void Flush();

  // Sends a close frame, once: empty with code 0, else the code and the reason.
  void Close(std::uint16_t code = 0, std::string_view reason = {});

  // The text message sent just before the 1001 close when the server stops, made when it
  // is sent (why the server stops); none when not set.
  void SetGoingAwayText(std::function<std::string()> text) { going_away_text_ = std::move(text); }

  bool IsCloseSent() const { return close_sent_; }
  bool SendFailed() const { return send_failed_; }

 private:
  void Handshake(std::string_view request_head);
  // Feeds the assembler at least one more byte, pinging the peer while it is silent.
  void ReceiveMore(Deadline read_deadline);
  void SendFrame(std::uint8_t opcode, std::string_view payload);
  void WriteQueued();
  // Sends the close for a violation, then throws its message.
  [[noreturn]] void FailWith(std::uint16_t code, const std::string& failure);
  // The going-away text, if any, then the 1001 close.
  void GoAway();

  SocketStream stream_;
  WsSettings settings_;
  const ServerStop* stop_;
  WsMessageAssembler assembler_;
  std::string queued_;
  bool close_sent_ = false;
  bool send_failed_ = false;
  std::chrono::steady_clock::time_point last_heard_;
  Deadline pong_deadline_;  // set while a ping waits for its pong
  std::function<std::string()> going_away_text_;
};

}  // namespace norvex
