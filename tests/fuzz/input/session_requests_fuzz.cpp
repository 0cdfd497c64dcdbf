// The web session's request handling: JSON requests through the controller, on a real
// WebSocket connection (a socket pair), with stand-in steps (stand_in_steps.cpp), on a
// wizard of its own for each input.
//
// Input: one request per line, each sent as one masked text frame after the handshake;
// an empty line is an empty message (a request like any other). A first byte below 0x20 other than a line feed
// chooses the session: bit 0 a remote (non-loopback) peer, bit 1 a dry run.
//
// Checked: the session ends, every frame the server sends is a final text or close frame,
// every text frame is a JSON object with a known "type", every request before the first
// empty message or "close" is answered by exactly one event besides its output lines, and
// no output line carries the "repository_password" of the request it answers.
#include <jansson.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "exec/setup_context.h"
#include "require.h"
#include "session/controller.h"
#include "session/protocol.h"
#include "session/wizard_session.h"
#include "http/server_stop.h"
#include "http/utf8_validator.h"

namespace {

using norvex::fuzz::Require;

constexpr std::string_view kHandshake =
    "GET /ws?token=FuzzToken HTTP/1.1\r\n"
    "Host: 127.0.0.1:19101\r\n"
    "Origin: http://127.0.0.1:19101\r\n"
    "Upgrade: websocket\r\n"
    "Connection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n"
    "\r\n";
constexpr std::uint8_t kMask[4] = {0x37, 0xfa, 0x21, 0x3d};
constexpr std::string_view kRedactedMarker = "[redacted]";

std::string MaskedTextFrame(std::string_view payload) {
  std::string frame(1, static_cast<char>(0x81));
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xff);
  }
  frame.append(reinterpret_cast<const char*>(kMask), sizeof kMask);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame += static_cast<char>(payload[i] ^ kMask[i % 4]);
  }
  return frame;
}

std::vector<std::string_view> Lines(std::string_view input) {
  std::vector<std::string_view> lines;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    lines.push_back(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  return lines;
}

// Everything the peer receives, read on a thread until the server side is closed.
std::string ReadUntilClosed(int fd) {
  std::string received;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return received;
    received.append(buffer, static_cast<std::size_t>(got));
  }
}

struct ServerFrame {
  int opcode;
  std::string payload;
};

std::vector<ServerFrame> ServerFrames(std::string_view bytes) {
  const std::size_t head_end = bytes.find("\r\n\r\n");
  Require(bytes.starts_with("HTTP/1.1 101 ") && head_end != std::string_view::npos);
  bytes.remove_prefix(head_end + 4);
  std::vector<ServerFrame> frames;
  while (!bytes.empty()) {
    Require(bytes.size() >= 2);
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    Require((byte(0) & 0x80) != 0 && (byte(1) & 0x80) == 0);  // final and unmasked
    std::uint64_t length = byte(1) & 0x7f;
    std::size_t header = 2;
    if (length == 126 || length == 127) {
      const std::size_t extra = length == 126 ? 2 : 8;
      Require(bytes.size() >= 2 + extra);
      length = 0;
      for (std::size_t i = 0; i < extra; ++i) length = length << 8 | byte(2 + i);
      header += extra;
    }
    Require(bytes.size() - header >= length);
    frames.push_back({byte(0) & 0x0f, std::string(bytes.substr(header, length))});
    bytes.remove_prefix(header + length);
  }
  return frames;
}

bool IsSecretVisible(std::string_view line, const std::string& secret) {
  if (secret.empty() || secret.find_first_of(kRedactedMarker) != std::string::npos) return false;
  return line.find(secret) != std::string_view::npos;
}

// The requests the session must answer, each with the secret its output lines must not
// show (every request but "output_history" is answered by exactly one event other than
// "output" and "output_history").
struct Expectations {
  std::vector<std::string> secrets;
};

Expectations ExpectationsOf(const std::vector<std::string_view>& messages) {
  Expectations expected;
  for (std::string_view message : messages) {
    norvex::Utf8Validator text;
    if (!text.Feed(message) || !text.Complete()) break;  // closed with 1007, unanswered
    norvex::JsonPtr request = norvex::ParseRequest(message);
    // Answered by one "output_history" event per step that ran, possibly none.
    if (request && norvex::RequestText(request.get(), "action") == "output_history") continue;
    expected.secrets.push_back(
        request ? norvex::RequestText(request.get(), "repository_password") : "");
    if (request && norvex::RequestText(request.get(), "action") == "close") break;
  }
  return expected;
}

void CheckEvents(const std::vector<ServerFrame>& frames, const Expectations& expected) {
  static const std::set<std::string> kTypes{"state", "output",           "error",
                                            "done",  "rollback_complete", "closed",
                                            "admin_credentials", "output_history",
                                            "progress", "step_time", "output_skipped",
                                            "run_log", "server_stopped"};
  // Events that accompany an answer or a running step and answer no request themselves.
  static const std::set<std::string> kAccompanying{"output_history", "progress", "step_time",
                                                   "output_skipped", "run_log",
                                                   "server_stopped"};
  std::size_t answers = 0;
  for (const ServerFrame& frame : frames) {
    Require(frame.opcode == 1 || frame.opcode == 8);
    if (frame.opcode == 8) continue;
    norvex::JsonPtr event = norvex::ParseRequest(frame.payload);
    Require(event != nullptr);
    const std::string type = norvex::RequestText(event.get(), "type");
    Require(kTypes.contains(type));
    // The kept log of a step (before the "done" of a step that already succeeded, or the
    // answer to "output_history"), a step's progress and times, the record's path.
    if (kAccompanying.contains(type)) continue;
    if (type != "output") {
      ++answers;
      continue;
    }
    Require(answers < expected.secrets.size());  // output only while a request is served
    const std::string line = norvex::RequestText(event.get(), "line");
    Require(!IsSecretVisible(line, expected.secrets[answers]));
  }
  Require(answers == expected.secrets.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool remote = false;
  bool dry_run = false;
  if (!input.empty() && static_cast<unsigned char>(input[0]) < 0x20 && input[0] != '\n') {
    remote = (input[0] & 1) != 0;
    dry_run = (input[0] & 2) != 0;
    input.remove_prefix(1);
  }
  const std::vector<std::string_view> messages = Lines(input);
  std::string frames;
  for (std::string_view message : messages) frames += MaskedTextFrame(message);

  int fds[2];
  Require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
  norvex::UniqueFd server(fds[0]);
  norvex::UniqueFd client(fds[1]);
  ::shutdown(client.Get(), SHUT_WR);  // the requests all arrive with the handshake

  norvex::WizardSession wizard;
  static norvex::SetupContext wet(false);
  static norvex::SetupContext dry(true);
  std::string received;
  std::thread reader([&] { received = ReadUntilClosed(client.Get()); });
  norvex::ServerStop stop;
  norvex::RunWebSession(dry_run ? dry : wet, wizard,
                        norvex::SessionStart{server.Get(), !remote, std::string(kHandshake),
                                             frames, stop});
  server.Reset();
  reader.join();

  CheckEvents(ServerFrames(received), ExpectationsOf(messages));
  return 0;
}
