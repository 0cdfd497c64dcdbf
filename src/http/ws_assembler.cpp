/*
 * Parses client frames out of a byte buffer and joins data frames into whole messages. Feed only
 * stores bytes; the caller then calls Next until it returns NeedMore, because one Feed may
 * complete several events. NextFrame checks a frame's header, waits for its full payload, and
 * passes data to AddData and a close to CloseEvent. Control frames may arrive between the
 * fragments of a message and leave the message state alone. A violation or a close is kept in end_
 * and ends all parsing.
 */
#include "http/ws_assembler.h"

#include <utility>

#include "http/ws_frame.h"

namespace norvex {
namespace {

constexpr std::size_t kMaxControlPayload = 125;
constexpr std::size_t kCloseCodeSize = 2;
// Taken bytes are dropped from the front once they are this many.
constexpr std::size_t kCompactAfter = 64 * 1024;

bool IsControlOpcode(std::uint8_t opcode) { return opcode >= kWsClose; }

bool IsKnownOpcode(std::uint8_t opcode) {
  return opcode <= kWsBinary || (opcode >= kWsClose && opcode <= kWsPong);
}

}  // namespace

// 1005 and 1006 are left out because they are reserved for local reporting and must not appear in
// a frame.
bool IsAllowedCloseCode(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
         (code >= 3000 && code <= 4999);
}

void WsMessageAssembler::Feed(std::string_view bytes) {
  // Erasing moves the remaining bytes to the front, so it is put off until enough has been taken
  // instead of being done for each small frame.
  if (consumed_ >= kCompactAfter) {
    input_.erase(0, consumed_);
    consumed_ = 0;
  }
  input_.append(bytes);
}

WsEvent WsMessageAssembler::Violate(std::uint16_t code, std::string failure) {
  WsEvent event;
  event.kind = WsEvent::Kind::Violation;
  event.close_code = code;
  event.failure = std::move(failure);
  ended_ = true;
  end_ = event;
  return event;
}

WsEvent WsMessageAssembler::Next() {
  for (;;) {
    std::optional<WsEvent> event = NextFrame();
    // An empty result means a fragment was consumed, so each round makes progress; running out of
    // bytes comes back as NeedMore and ends the loop.
    if (event) return std::move(*event);
  }
}

std::optional<WsEvent> WsMessageAssembler::NextFrame() {
  if (ended_) return end_;
  std::string_view buffered = std::string_view(input_).substr(consumed_);
  // The second byte holds the mask bit and the length field, which determine the header's size.
  // Until the frame is complete nothing is consumed, and a later call parses the same header
  // again.
  if (buffered.size() < 2) return WsEvent{};
  std::size_t header_size = WsHeaderSize(static_cast<unsigned char>(buffered[1]));
  if (buffered.size() < header_size) return WsEvent{};
  WsFrameHeader header = ParseWsFrameHeader(buffered.substr(0, header_size));

  // Everything the header alone decides, before any payload byte is waited for.
  if (header.reserved != 0) return Violate(kWsCloseProtocolError, "WebSocket: reserved bits set");
  if (!IsKnownOpcode(header.opcode)) {
    return Violate(kWsCloseProtocolError, "WebSocket: unknown opcode");
  }
  if (!header.masked) return Violate(kWsCloseProtocolError, "WebSocket: unmasked client frame");
  if (IsControlOpcode(header.opcode)) {
    if (!header.fin) return Violate(kWsCloseProtocolError, "WebSocket: fragmented control frame");
    if (header.payload_length > kMaxControlPayload) {
      return Violate(kWsCloseProtocolError, "WebSocket: control frame payload too long");
    }
  }
  if (header.payload_length > limits_.max_frame_payload) {
    return Violate(kWsCloseTooBig, "WebSocket: frame payload exceeds configured limit");
  }
  if (header.opcode == kWsContinuation && !in_message_) {
    return Violate(kWsCloseProtocolError, "WebSocket: continuation frame without a message");
  }
  if ((header.opcode == kWsText || header.opcode == kWsBinary) && in_message_) {
    return Violate(kWsCloseProtocolError, "WebSocket: new message inside a fragmented message");
  }
  // Written as a subtraction because adding a 64-bit length sent by the client could overflow.
  // message_ never exceeds the maximum, so the difference cannot wrap: with a maximum of 100 and
  // 60 bytes held, 40 more pass and 41 fail.
  if (!IsControlOpcode(header.opcode) &&
      limits_.max_message_size - message_.size() < header.payload_length) {
    return Violate(kWsCloseTooBig, "WebSocket: message payload exceeds configured limit");
  }

  // A masked frame with 5 payload bytes has a 6-byte header, so with 10 bytes buffered 4 < 5 asks
  // for more, and the eleventh completes it.
  if (buffered.size() - header_size < header.payload_length) return WsEvent{};
  std::string payload(buffered.substr(header_size, static_cast<std::size_t>(header.payload_length)));
  consumed_ += header_size + payload.size();
  UnmaskWsPayload(payload, header.mask);

  WsEvent event;
  switch (header.opcode) {
    case kWsPing:
      event.kind = WsEvent::Kind::Ping;
      event.payload = std::move(payload);
      return event;
    case kWsPong:
      event.kind = WsEvent::Kind::Pong;
      return event;
    case kWsClose:
      return CloseEvent(payload);
    default:
      return AddData(header.opcode, header.fin, std::move(payload));
  }
}

std::optional<WsEvent> WsMessageAssembler::AddData(std::uint8_t opcode, bool fin, std::string payload) {
  if (!in_message_) {
    in_message_ = true;
    // Later fragments carry the continuation opcode, so the first frame's opcode is kept to tell
    // text from binary.
    message_opcode_ = opcode;
    utf8_ = Utf8Validator();
  }
  if (message_opcode_ == kWsText && !utf8_.Feed(payload)) {
    return Violate(kWsCloseInvalidData, "WebSocket: invalid UTF-8 in text message");
  }
  message_.append(payload);
  if (!fin) return std::nullopt;
  // Checked only on the last frame, since a character may be split between two fragments.
  if (message_opcode_ == kWsText && !utf8_.Complete()) {
    return Violate(kWsCloseInvalidData, "WebSocket: invalid UTF-8 in text message");
  }
  WsEvent event;
  event.kind = WsEvent::Kind::Message;
  event.opcode = message_opcode_;
  event.payload = std::move(message_);
  // A moved-from string has unspecified content, and the size check in NextFrame relies on
  // message_ being empty between messages.
  message_.clear();
  in_message_ = false;
  return event;
}

WsEvent WsMessageAssembler::CloseEvent(std::string_view payload) {
  WsEvent event;
  event.kind = WsEvent::Kind::Close;
  // A close without a code is valid and leaves close_code at 0; a payload of a single byte is
  // refused below.
  if (payload.empty()) {
    ended_ = true;
    end_ = event;
    return event;
  }
  if (payload.size() < kCloseCodeSize) {
    return Violate(kWsCloseProtocolError, "WebSocket: invalid close payload");
  }
  // The code is big-endian: bytes 03 e8 give 3 * 256 + 232 = 1000.
  auto code = static_cast<std::uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                         static_cast<unsigned char>(payload[1]));
  if (!IsAllowedCloseCode(code)) {
    return Violate(kWsCloseProtocolError, "WebSocket: invalid close code");
  }
  // The reason gets a validator of its own, as utf8_ may be in the middle of a fragmented message.
  // It is checked but not passed on in the event.
  Utf8Validator reason;
  if (!reason.Feed(payload.substr(kCloseCodeSize)) || !reason.Complete()) {
    return Violate(kWsCloseInvalidData, "WebSocket: invalid UTF-8 in close reason");
  }
  event.close_code = code;
  ended_ = true;
  end_ = event;
  return event;
}

}  // namespace norvex
