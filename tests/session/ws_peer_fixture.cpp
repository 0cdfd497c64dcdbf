/*
 * Runs a real server-side codec over a local socketpair and decodes what it sends, as a browser
 * would. The constructor consumes the handshake response, so the first ReadFrame starts at a frame
 * boundary. Reads block until enough bytes arrive or the codec's end closes, so draining all
 * frames requires closing that side first. Separately, standard error is redirected at descriptor
 * level and restored on destruction.
 */
#include "session/ws_peer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace norvex::testing {

namespace {

constexpr const char* kUpgradeRequest =
    "GET /ws HTTP/1.1\r\n"
    "Host: 127.0.0.1:19101\r\n"
    "Upgrade: websocket\r\n"
    "Connection: Upgrade\r\n"
    "Sec-WebSocket-Version: 13\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "\r\n";

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

CodecOnSocketPair::CodecOnSocketPair() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) Fail("socketpair");
  server_.Reset(fds[0]);
  peer_.Reset(fds[1]);
  codec_ = std::make_unique<WsCodec>(server_.Get(), kUpgradeRequest, "", kWsSessionSettings);
  std::string response;
  char byte;
  // The response is read one byte at a time, so nothing after the blank line is taken from the
  // first frame.
  while (response.find("\r\n\r\n") == std::string::npos) {
    if (!ReadExact(&byte, 1)) throw std::runtime_error("no handshake response");
    response += byte;
  }
  if (response.rfind("HTTP/1.1 101 ", 0) != 0) throw std::runtime_error(response);
}

CodecOnSocketPair::~CodecOnSocketPair() = default;

void CodecOnSocketPair::CloseServerSide() {
  // The codec works on server_'s descriptor, so it goes before the descriptor is closed.
  codec_.reset();
  server_.Reset();
}

bool CodecOnSocketPair::ReadExact(char* destination, std::size_t count) {
  while (count > 0) {
    const ssize_t n = recv(peer_.Get(), destination, count, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("recv");
    if (n == 0) return false;
    destination += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> CodecOnSocketPair::ReadFrame() {
  unsigned char header[2];
  if (!ReadExact(reinterpret_cast<char*>(header), 2)) return std::nullopt;
  if (header[0] != 0x81) throw std::runtime_error("not a final text frame");
  std::uint64_t length = header[1] & 0x7f;
  // A length field of 126 or 127 means that 2 or 8 big-endian bytes follow; 0x01 0x2C gives 300.
  const int extended = length == 126 ? 2 : length == 127 ? 8 : 0;
  if (extended > 0) {
    unsigned char bytes[8];
    if (!ReadExact(reinterpret_cast<char*>(bytes), extended)) return std::nullopt;
    length = 0;
    for (int i = 0; i < extended; ++i) length = (length << 8) | bytes[i];
  }
  std::string payload(length, '\0');
  if (!ReadExact(payload.data(), payload.size())) return std::nullopt;
  return payload;
}

CapturedStderr::CapturedStderr(const char* path) : saved_(fcntl(2, F_DUPFD_CLOEXEC, 3)) {
  if (path == nullptr) {
    char name[] = "/tmp/session-stderr-XXXXXX";
    UniqueFd fd(mkostemp(name, O_CLOEXEC));
    if (!fd.Valid()) Fail("mkostemp");
    path_ = name;
    temporary_ = true;
  } else {
    path_ = path;
  }
  UniqueFd target(open(path_.c_str(), O_WRONLY | O_CLOEXEC));
  // dup2 leaves descriptor 2 without the close-on-exec flag, so child processes write to the file
  // too.
  if (!target.Valid() || dup2(target.Get(), 2) < 0) Fail("redirect stderr");
}

CapturedStderr::~CapturedStderr() {
  // Flushing must precede the restore, or buffered text would reach the real standard error.
  // Clearing afterwards removes the error state that a full device leaves.
  std::cerr.flush();
  dup2(saved_.Get(), 2);
  std::cerr.clear();
  if (temporary_) unlink(path_.c_str());
}

std::string CapturedStderr::Text() const {
  std::ifstream file(path_);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace norvex::testing
