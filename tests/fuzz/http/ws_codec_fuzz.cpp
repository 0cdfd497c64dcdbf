// A WebSocket connection from the network, without a socket: the handshake answer for a
// fuzzed or a valid request head, then the message assembler on the bytes that follow.
// Input: when it starts with "GET ", the part up to the first blank line is the request
// head; otherwise a valid upgrade head is used and the whole input is frame data.
//
// Checked: the handshake answers 101 or a 400/426 rejection with a message; the events are
// the same whether the frame bytes arrive at once or in two pieces split at any point;
// messages keep the size limit; control payloads are short; a violation carries 1002,
// 1007 or 1009; a close code is none or one allowed on the wire; the stream stays ended.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_socket_pair.h"
#include "http/ws_assembler.h"
#include "http/ws_handshake.h"

namespace {

using norvex::WsEvent;
using norvex::fuzz::Require;

// Small limits, so short inputs reach the limit checks too.
constexpr norvex::WsLimits kFuzzLimits{1024, 2048};
constexpr std::size_t kMaxControlPayload = 125;
constexpr std::string_view kValidHead =
    "GET /ws?token=t HTTP/1.1\r\nHost: h\r\nOrigin: http://h\r\nUpgrade: websocket\r\n"
    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n\r\n";

void CheckHandshake(std::string_view head) {
  norvex::UpgradeAnswer answer = norvex::AnswerUpgrade(head);
  if (answer.failure) {
    Require(answer.response.starts_with("HTTP/1.1 400 Bad Request\r\n") ||
            answer.response.starts_with("HTTP/1.1 426 Upgrade Required\r\n"));
    Require(answer.failure->starts_with("WebSocket: "));
  } else {
    Require(answer.response.starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
  }
  Require(answer.response.ends_with("\r\n\r\n"));
}

bool IsEnd(const WsEvent& event) {
  return event.kind == WsEvent::Kind::Close || event.kind == WsEvent::Kind::Violation;
}

// Every event the assembler yields for the pieces, fed one after another.
std::vector<WsEvent> EventsOf(const std::vector<std::string_view>& pieces) {
  norvex::WsMessageAssembler assembler(kFuzzLimits);
  std::vector<WsEvent> events;
  for (std::string_view piece : pieces) {
    assembler.Feed(piece);
    for (;;) {
      WsEvent event = assembler.Next();
      if (event.kind == WsEvent::Kind::NeedMore) break;
      events.push_back(event);
      if (IsEnd(event)) {
        WsEvent again = assembler.Next();
        Require(again.kind == event.kind && again.close_code == event.close_code);
        return events;
      }
    }
  }
  return events;
}

void CheckEvent(const WsEvent& event) {
  switch (event.kind) {
    case WsEvent::Kind::Message:
      Require(event.payload.size() <= kFuzzLimits.max_message_size);
      Require(event.opcode == 1 || event.opcode == 2);
      break;
    case WsEvent::Kind::Ping:
      Require(event.payload.size() <= kMaxControlPayload);
      break;
    case WsEvent::Kind::Close:
      Require(event.close_code == 0 || norvex::IsAllowedCloseCode(event.close_code));
      break;
    case WsEvent::Kind::Violation:
      Require(event.close_code == 1002 || event.close_code == 1007 || event.close_code == 1009);
      Require(event.failure.starts_with("WebSocket: "));
      break;
    default:
      break;
  }
}

bool SameEvents(const std::vector<WsEvent>& a, const std::vector<WsEvent>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].opcode != b[i].opcode || a[i].payload != b[i].payload ||
        a[i].close_code != b[i].close_code) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view head = kValidHead;
  std::string_view frames = input;
  if (input.starts_with("GET ")) {
    std::size_t end = input.find("\r\n\r\n");
    std::size_t head_size = end == std::string_view::npos ? input.size() : end + 4;
    head = input.substr(0, head_size);
    frames = input.substr(head_size);
  }
  CheckHandshake(head);

  const std::vector<WsEvent> whole = EventsOf({frames});
  for (const WsEvent& event : whole) CheckEvent(event);
  // The split point comes from the data, so that every point is reached over the run.
  std::size_t split = frames.empty() ? 0 : static_cast<unsigned char>(frames[0]) * 7 % frames.size();
  Require(SameEvents(whole, EventsOf({frames.substr(0, split), frames.substr(split)})));
  return 0;
}
