// The message assembler without a socket: the events do not depend on how the bytes are cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/echo_server_fixture.h"
#include "http/ws_assembler.h"
#include "http/ws_frame.h"

namespace norvex {
namespace {

using testing::ClientFrame;

constexpr WsLimits kLimits{1024, 2048};

std::string Describe(const WsEvent& event) {
  switch (event.kind) {
    case WsEvent::Kind::Message:
      return "message " + (event.payload.size() > 40 ? std::to_string(event.payload.size()) + " bytes"
                                                      : event.payload);
    case WsEvent::Kind::Ping: return "ping " + event.payload;
    case WsEvent::Kind::Pong: return "pong";
    case WsEvent::Kind::Close: return "close " + std::to_string(event.close_code);
    case WsEvent::Kind::Violation: return "violation " + std::to_string(event.close_code);
    default: return "need more";
  }
}

// Feeds the bytes in pieces of `piece` bytes, collecting events up to the end of the stream.
std::vector<std::string> EventsOf(std::string_view bytes, std::size_t piece) {
  WsMessageAssembler assembler(kLimits);
  std::vector<std::string> events;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    assembler.Feed(bytes.substr(at, piece));
    for (WsEvent event = assembler.Next(); event.kind != WsEvent::Kind::NeedMore;
         event = assembler.Next()) {
      events.push_back(Describe(event));
      if (event.kind == WsEvent::Kind::Close || event.kind == WsEvent::Kind::Violation) {
        return events;
      }
    }
  }
  return events;
}

TEST(WsMessageAssembler, GivesTheSameEventsHoweverTheBytesAreCut) {
  const std::string greek = "\xce\xba\xe1\xbd\xb9\xcf\x83\xce\xbc\xce\xb5";
  struct Case {
    std::string bytes;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {ClientFrame(kWsText, false, greek.substr(0, 4)) + ClientFrame(kWsPing, true, "p") +
           ClientFrame(kWsContinuation, true, greek.substr(4)) + ClientFrame(kWsPong, true, "") +
           ClientFrame(kWsClose, true, "\x0b\xb8" "bye"),
       {"ping p", "message " + greek, "pong", "close 3000"}},
      {ClientFrame(kWsText, false, greek.substr(0, 1)) +
           ClientFrame(kWsContinuation, true, "\xff"),
       {"violation 1007"}},
      // The message limit, then one byte more.
      {ClientFrame(kWsBinary, false, std::string(1024, 'b')) +
           ClientFrame(kWsContinuation, true, std::string(1024, 'c')) +
           ClientFrame(kWsBinary, false, std::string(1024, 'd')) +
           ClientFrame(kWsContinuation, false, std::string(1024, 'e')) +
           ClientFrame(kWsContinuation, true, "f"),
       {"message 2048 bytes", "violation 1009"}},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {c.bytes.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
      EXPECT_EQ(EventsOf(c.bytes, piece), c.events) << "pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace norvex
