#pragma once
// Turns the bytes a WebSocket client sends into messages and control events, free of
// sockets: bytes in, events out. Enforces RFC 6455 for a server: masked client frames,
// no reserved bits or opcodes, short unfragmented control frames, proper fragmentation,
// UTF-8 text and close reasons, allowed close codes, and the size limits.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/utf8_validator.h"

namespace norvex {

// Close codes the server sends.
enum WsCloseCode : std::uint16_t {
  kWsCloseNormal = 1000,
  kWsCloseGoingAway = 1001,
  kWsCloseProtocolError = 1002,
  kWsCloseInvalidData = 1007,
  kWsCloseTooBig = 1009,
};

struct WsLimits {
  std::uint64_t max_frame_payload;
  std::uint64_t max_message_size;
};

struct WsEvent {
  enum class Kind {
    NeedMore,   // the buffered bytes hold no complete event yet
    Message,    // payload: a whole text or binary message; opcode says which
    Ping,       // payload: the ping's
    Pong,
    Close,      // close_code: the peer's code, or 0 when it sent none
    Violation,  // close_code: what to close with; failure: the message
  };
  Kind kind = Kind::NeedMore;
  std::uint8_t opcode = 0;
  std::string payload;
  std::uint16_t close_code = 0;
  std::string failure;
};

// Whether a close code may be sent on the wire: 1000-1003, 1007-1014, 3000-4999.
bool IsAllowedCloseCode(std::uint16_t code);

class WsMessageAssembler {
 public:
  explicit WsMessageAssembler(WsLimits limits) : limits_(limits) {}

  void Feed(std::string_view bytes);

  // The next event from the bytes fed so far. After a Violation or a Close the stream is
  // over: further calls return the same kind again.
  WsEvent Next();

 private:
  // One frame's event, or none when the frame was a fragment taken into the message.
  std::optional<WsEvent> NextFrame();
  WsEvent Violate(std::uint16_t code, std::string failure);
  // The data frame's payload joined to the message; the message when it is complete.
  std::optional<WsEvent> AddData(std::uint8_t opcode, bool fin, std::string payload);
  WsEvent CloseEvent(std::string_view payload);

  WsLimits limits_;
  std::string input_;
  std::size_t consumed_ = 0;  // bytes at the front of input_ already taken
  bool in_message_ = false;
  std::uint8_t message_opcode_ = 0;
  std::string message_;
  Utf8Validator utf8_;
  bool ended_ = false;
  WsEvent end_;
};

}  // namespace norvex
