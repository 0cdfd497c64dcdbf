// A native WebSocket client for the burst of live_forwarding.sh: connects to
// 127.0.0.1:<port>, upgrades /ws?token=<token>, sends one masked message, then counts the
// output events (not the command's "$ " announcement) until the "done" event, reading in
// large chunks. Prints {"lines":<n>,"seconds":<s>} like live_client.mjs, so that the
// server's rate is measured without the Node client's limit.
//
//   bench_live_native_client <port> <token>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace {

constexpr std::size_t kReadChunk = 1 << 20;
constexpr std::string_view kOutputPrefix = R"({"type":"output","line":")";
constexpr std::string_view kAnnouncementPrefix = R"({"type":"output","line":"$ )";
constexpr std::string_view kDonePrefix = R"({"type":"done")";

norvex::UniqueFd Connect(int port) {
  norvex::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd.Valid() || ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot connect");
  }
  return fd;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) throw std::runtime_error("send failed");
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// A masked text frame (mask 0: the payload goes as it is).
std::string MaskedText(std::string_view payload) {
  std::string frame{static_cast<char>(0x81), static_cast<char>(0x80 | payload.size())};
  frame.append(4, '\0');
  frame.append(payload);
  return frame;
}

class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd) {}

  // Reads until the response head has arrived; leaves what follows it buffered.
  void SkipHead() {
    for (;;) {
      const std::size_t end = buffer_.find("\r\n\r\n", start_);
      if (end != std::string::npos) {
        if (!buffer_.starts_with("HTTP/1.1 101 ")) throw std::runtime_error("upgrade refused");
        start_ = end + 4;
        return;
      }
      Fill();
    }
  }

  // The payload of the next frame (the server sends unmasked, unfragmented frames); valid
  // until the next call.
  std::string_view Next() {
    for (;;) {
      const std::string_view rest = std::string_view(buffer_).substr(start_);
      if (rest.size() >= 2) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(rest[i]); };
        std::uint64_t length = byte(1) & 0x7f;
        std::size_t header = 2;
        bool complete_header = true;
        if (length == 126) {
          complete_header = rest.size() >= 4;
          if (complete_header) length = static_cast<std::uint64_t>(byte(2)) << 8 | byte(3);
          header = 4;
        } else if (length == 127) {
          complete_header = rest.size() >= 10;
          length = 0;
          for (std::size_t i = 2; complete_header && i < 10; ++i) length = length << 8 | byte(i);
          header = 10;
        }
        if (complete_header && rest.size() >= header + length) {
          start_ += header + length;
          return rest.substr(header, length);
        }
      }
      Fill();
    }
  }

 private:
  // Reads more, after dropping what was consumed (once per read, not once per frame).
  void Fill() {
    buffer_.erase(0, start_);
    start_ = 0;
    const std::size_t kept = buffer_.size();
    buffer_.resize(kept + kReadChunk);
    const ssize_t got = ::read(fd_, buffer_.data() + kept, kReadChunk);
    if (got <= 0) throw std::runtime_error("connection ended before the done event");
    buffer_.resize(kept + static_cast<std::size_t>(got));
  }

  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;  // where the unread bytes begin
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <port> <token>\n", argv[0]);
    return 2;
  }
  try {
    const std::string port = argv[1];
    const norvex::UniqueFd fd = Connect(std::stoi(port));
    SendAll(fd.Get(), "GET /ws?token=" + std::string(argv[2]) +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" +
                          port +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n\r\n");
    FrameReader reader(fd.Get());
    reader.SkipHead();
    const auto started = std::chrono::steady_clock::now();
    SendAll(fd.Get(), MaskedText(R"({"action":"go"})"));
    std::uint64_t lines = 0;
    for (;;) {
      const std::string_view payload = reader.Next();
      if (payload.starts_with(kDonePrefix)) break;
      if (payload.starts_with(kOutputPrefix) && !payload.starts_with(kAnnouncementPrefix)) ++lines;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    std::printf("{\"lines\":%llu,\"seconds\":%.6f}\n", static_cast<unsigned long long>(lines),
                seconds.count());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_live_native_client: %s\n", error.what());
    return 1;
  }
  return 0;
}
