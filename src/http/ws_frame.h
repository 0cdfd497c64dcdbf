#pragma once
// WebSocket frame layout and the handshake's accept value, free of sockets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvex {

enum WsOpcode : std::uint8_t {
  kWsContinuation = 0,
  kWsText = 1,
  kWsBinary = 2,
  kWsClose = 8,
  kWsPing = 9,
  kWsPong = 10,
};

// The fixed part of a frame in front of its payload.
struct WsFrameHeader {
  bool fin = false;
  std::uint8_t reserved = 0;  // RSV1..RSV3 as bits 2..0
  std::uint8_t opcode = 0;
  bool masked = false;
  std::uint64_t payload_length = 0;
  unsigned char mask[4] = {0, 0, 0, 0};
};

// Bytes the header occupies, known from its first two bytes.
std::size_t WsHeaderSize(unsigned char second_byte);

// Decodes a complete header (exactly WsHeaderSize bytes).
WsFrameHeader ParseWsFrameHeader(std::string_view header);

// XORs payload with the masking key (key index = byte index modulo 4).
void UnmaskWsPayload(std::string& payload, const unsigned char mask[4]);

// A whole unmasked frame with FIN set and the shortest length form.
std::string EncodeWsFrame(std::uint8_t opcode, std::string_view payload);

// Base64(SHA-1(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")).
std::string WsAcceptValue(std::string_view key);

}  // namespace norvex
