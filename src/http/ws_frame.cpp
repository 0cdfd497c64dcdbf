/*
 * Converts between WebSocket frames and bytes, and computes the handshake's accept value. A reader
 * first asks WsHeaderSize how long the header is, then passes exactly that many bytes to
 * ParseWsFrameHeader, and uses the mask found there to unmask the payload. Encoding goes the other
 * way in a single step and yields unmasked frames. Nothing is kept between calls except the result
 * of the OpenSSL initialisation.
 */
#include "http/ws_frame.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace norvex {
namespace {

constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr unsigned char kFinBit = 0x80;
constexpr unsigned char kMaskBit = 0x80;
constexpr unsigned char kLength16 = 126;
constexpr unsigned char kLength64 = 127;

std::uint64_t ReadBigEndian(std::string_view bytes) {
  std::uint64_t value = 0;
  // The cast keeps bytes from 0x80 up from being sign-extended into the higher bits. The bytes 01
  // 00 give 256.
  for (char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

void AppendBigEndian(std::string& out, std::uint64_t value, int byte_count) {
  for (int shift = (byte_count - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xff));
  }
}

}  // namespace

std::size_t WsHeaderSize(unsigned char second_byte) {
  // Example: 0xFE has the mask bit set and length code 126, so the header takes 2 + 2 + 4 = 8
  // bytes.
  std::size_t size = 2;
  unsigned char code = second_byte & 0x7f;
  if (code == kLength16) size += 2;
  if (code == kLength64) size += 8;
  if (second_byte & kMaskBit) size += 4;
  return size;
}

WsFrameHeader ParseWsFrameHeader(std::string_view header) {
  // The exact size match keeps the length and mask reads below inside the header.
  if (header.size() < 2 || header.size() != WsHeaderSize(static_cast<unsigned char>(header[1]))) {
    throw std::invalid_argument("WebSocket: incomplete frame header");
  }
  auto first = static_cast<unsigned char>(header[0]);
  auto second = static_cast<unsigned char>(header[1]);
  WsFrameHeader parsed;
  parsed.fin = (first & kFinBit) != 0;
  parsed.reserved = (first >> 4) & 0x07;
  parsed.opcode = first & 0x0f;
  parsed.masked = (second & kMaskBit) != 0;
  unsigned char code = second & 0x7f;
  std::size_t at = 2;
  if (code == kLength16) {
    parsed.payload_length = ReadBigEndian(header.substr(at, 2));
    at += 2;
  } else if (code == kLength64) {
    parsed.payload_length = ReadBigEndian(header.substr(at, 8));
    at += 8;
  } else {
    parsed.payload_length = code;
  }
  if (parsed.masked) {
    for (int i = 0; i < 4; ++i) parsed.mask[i] = static_cast<unsigned char>(header[at + i]);
  }
  return parsed;
}

void UnmaskWsPayload(std::string& payload, const unsigned char mask[4]) {
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // XOR is its own inverse, so a second pass with the same mask restores the input.
    payload[i] = static_cast<char>(static_cast<unsigned char>(payload[i]) ^ mask[i % 4]);
  }
}

std::string EncodeWsFrame(std::uint8_t opcode, std::string_view payload) {
  std::string frame;
  // An unmasked header takes at most 10 bytes: two fixed ones and an eight-byte length.
  frame.reserve(payload.size() + 10);
  frame.push_back(static_cast<char>(kFinBit | (opcode & 0x0f)));
  // 125 bytes still fit the one-byte form; 126 to 65535 take the two-byte length, and 65536 is the
  // first size to take eight bytes.
  if (payload.size() < kLength16) {
    frame.push_back(static_cast<char>(payload.size()));
  } else if (payload.size() <= 0xffff) {
    frame.push_back(static_cast<char>(kLength16));
    AppendBigEndian(frame, payload.size(), 2);
  } else {
    frame.push_back(static_cast<char>(kLength64));
    AppendBigEndian(frame, payload.size(), 8);
  }
  frame.append(payload);
  return frame;
}

std::string WsAcceptValue(std::string_view key) {
  // The digest must not depend on the host's OpenSSL configuration file: in the static
  // release executable a provider or engine named there would be loaded with dlopen.
  static const bool initialised = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
  // The result is kept in a static, so after a failed initialisation later calls throw here too.
  if (!initialised) throw std::runtime_error("WebSocket: OpenSSL initialisation failed");
  std::string input(key);
  input.append(kAcceptGuid);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &digest_size, EVP_sha1(), nullptr) != 1) {
    throw std::runtime_error("WebSocket: SHA-1 digest failed");
  }
  // Base64 writes four characters for every three bytes begun, and EVP_EncodeBlock adds a
  // terminating NUL. The 20 bytes of a SHA-1 digest become 28 characters; the returned size leaves
  // out the NUL.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int encoded_size = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_size));
  if (encoded_size <= 0) throw std::runtime_error("WebSocket: base64 encode failed");
  return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(encoded_size));
}

}  // namespace norvex
