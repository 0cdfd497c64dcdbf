// A WebSocket connection from the network: the handshake on a fuzzed or a valid request
// head, then frame reading and message assembly on the bytes that follow, with every
// frame the codec writes back checked for the server's framing rules.
// Input: when it starts with "GET ", the part up to the first blank line is the request
// head; otherwise a valid upgrade head is used and the whole input is frame data.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz_socket_pair.h"
#include "http/ws_codec.h"

namespace {

using norvex::fuzz::Require;

// Small limits, so short inputs reach the limit checks too.
constexpr std::uint64_t kFuzzMaxFramePayload = 1024;
constexpr std::uint64_t kFuzzMaxMessageSize = 2048;
constexpr int kFuzzTimeoutMs = 1000;
constexpr std::string_view kValidHead =
    "GET /ws?token=t HTTP/1.1\r\nHost: h\r\nOrigin: http://h\r\nUpgrade: websocket\r\n"
    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n\r\n";

// Checks that `bytes` are whole server frames: FIN set, reserved bits clear, unmasked,
// the shortest length form, a known opcode.
void CheckServerFrames(std::string_view bytes) {
  while (!bytes.empty()) {
    Require(bytes.size() >= 2);
    auto first = static_cast<unsigned char>(bytes[0]);
    auto second = static_cast<unsigned char>(bytes[1]);
    Require((first & 0xf0) == 0x80);
    unsigned opcode = first & 0x0f;
    Require(opcode == 1 || opcode == 8 || opcode == 10);
    Require((second & 0x80) == 0);
    std::uint64_t length = second & 0x7f;
    std::size_t header = 2;
    if (length == 126) {
      Require(bytes.size() >= 4);
      length = (static_cast<unsigned char>(bytes[2]) << 8) | static_cast<unsigned char>(bytes[3]);
      Require(length >= 126);
      header = 4;
    } else if (length == 127) {
      Require(bytes.size() >= 10);
      length = 0;
      for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[i]);
      Require(length > 0xffff);
      header = 10;
    }
    Require(bytes.size() - header >= length);
    bytes.remove_prefix(header + static_cast<std::size_t>(length));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string head(kValidHead);
  std::string_view frames = input;
  if (input.starts_with("GET ")) {
    std::size_t end = input.find("\r\n\r\n");
    std::size_t head_size = end == std::string_view::npos ? input.size() : end + 4;
    head = input.substr(0, head_size);
    frames = input.substr(head_size);
  }
  // Half of the frame data arrives with the head, the rest through the socket.
  std::string_view leftover = frames.substr(0, frames.size() / 2);
  norvex::fuzz::SocketPair pair;
  pair.SendAndFinish(frames.substr(leftover.size()));

  // The client reads everything while the codec runs, as a browser does, so that many
  // small pongs cannot fill the socket buffer and hold the codec at its write deadline.
  std::string written;
  std::thread reader([&] { written = pair.ReadClientUntilClosed(); });
  bool handshake_done = false;
  try {
    norvex::WsCodec codec(pair.server.Get(), head, std::string(leftover), kFuzzTimeoutMs,
                          kFuzzTimeoutMs, kFuzzMaxFramePayload, kFuzzMaxMessageSize);
    handshake_done = true;
    codec.SetWriteTimeout(kFuzzTimeoutMs);
    while (!codec.IsCloseSent()) {
      std::string message = codec.ReadMessage();
      Require(message.size() <= kFuzzMaxMessageSize);
      if (!codec.IsCloseSent()) codec.SendText(message);
    }
  } catch (const std::runtime_error& error) {
    Require(std::string_view(error.what()).starts_with("WebSocket: ") ||
            std::string_view(error.what()).starts_with("HTTP: "));
  }
  ::shutdown(pair.server.Get(), SHUT_WR);
  reader.join();

  if (!handshake_done) {
    Require(written.starts_with("HTTP/1.1 400 Bad Request\r\n") ||
            written.starts_with("HTTP/1.1 426 Upgrade Required\r\n"));
    return 0;
  }
  Require(written.starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
  written.erase(0, written.find("\r\n\r\n") + 4);
  CheckServerFrames(written);
  return 0;
}
