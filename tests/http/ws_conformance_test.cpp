// WebSocket conformance of the real server (the echo session over RunHttpServer), case by
// case with raw sockets, grouped like the Autobahn test suite: framing, pings and pongs,
// reserved bits, opcodes, fragmentation, UTF-8, close handling and limits. Each case sends
// its client bytes and expects exactly the bytes RFC 6455 wants back, up to the server's
// end of the connection: the echo of every message, pongs, then the close frame.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "http/echo_server_fixture.h"
#include "http/ws_codec.h"

namespace norvex {
namespace {

using testing::ClientFrame;

// The three bits sit between the final-fragment bit 0x80 and the four opcode bits of a frame's
// first byte, so they can be set without changing either.
constexpr std::uint8_t kRsv1 = 0x40, kRsv2 = 0x20, kRsv3 = 0x10;

// Takes the final flag last, unlike ClientFrame, so that it can default to true: a call without it
// makes a complete message or control frame.
std::string Frame(std::uint8_t opcode, std::string_view payload, bool fin = true) {
  return ClientFrame(opcode, fin, payload);
}
std::string Text(std::string_view payload, bool fin = true) { return Frame(kWsText, payload, fin); }
// Continues the message that an earlier Text or Frame call with fin false left open; with fin
// false again the message stays open after this piece.
std::string More(std::string_view payload, bool fin = true) {
  return Frame(kWsContinuation, payload, fin);
}
std::string Ping(std::string_view payload) { return Frame(kWsPing, payload); }

// A frame with reserved bits set in its first byte.
std::string WithReserved(std::string frame, std::uint8_t bits) {
  // Only the first byte changes, so length, mask and payload stay well formed and the reserved
  // bits are the one thing the server can object to. The frame must not be empty.
  frame[0] = static_cast<char>(frame[0] | bits);
  return frame;
}

// The client's close frame: code (none when 0) and reason.
std::string ClientClose(std::uint16_t code, std::string_view reason = {}) {
  std::string payload;
  // Code 0 leaves the two code bytes out, giving a close frame without payload. A close frame that
  // really carries the code 0 has to be built with Frame, as the refused codes in CloseCases are.
  if (code != 0) {
    // The code goes out high byte first: 1000 is 0x03e8, so the payload starts with 03 e8.
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xff));
  }
  payload.append(reason);
  return Frame(kWsClose, payload);
}

// An unmasked server frame as the server must send it.
std::string ServerFrame(std::uint8_t opcode, std::string_view payload) {
  // The expected frame is put together here without EncodeWsFrame, so the expectations do not
  // depend on that function. 0x80 marks the frame as final: an echo is expected in one frame even
  // when the message came in fragments.
  std::string frame(1, static_cast<char>(0x80 | opcode));
  std::size_t n = payload.size();
  // The second byte holds lengths up to 125 itself; 126 announces a two-byte length and 127 an
  // eight-byte one. So 126 becomes 7e 00 7e, and 65536 becomes 7f 00 00 00 00 00 01 00 00. The
  // mask bit 0x80 stays clear in all three forms.
  if (n < 126) {
    frame.push_back(static_cast<char>(n));
  } else if (n <= 0xffff) {
    frame.push_back(static_cast<char>(126));
    for (int shift = 8; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(n >> shift));
  } else {
    frame.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(n >> shift));
  }
  return frame.append(payload);
}
// The text opcode is expected for binary messages too: 1.binary_256 and 6.binary_is_not_checked
// send kWsBinary and compare with this.
std::string Echo(std::string_view message) { return ServerFrame(kWsText, message); }
std::string Pong(std::string_view payload) { return ServerFrame(kWsPong, payload); }
// The server's close frame is expected to carry the code alone, never a reason, so a reason added
// on the server side would fail the cases that end in a close. Code 0 stands for an empty payload,
// the answer to a close without a code.
std::string ServerClose(std::uint16_t code) {
  if (code == 0) return ServerFrame(kWsClose, "");
  return ServerFrame(kWsClose, std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)});
}

// Ends a case in an orderly way, so that the server closes and the reader gets to the end. Where
// kGoodbyeEcho is expected, the connection survived everything before it; where an error close is
// expected instead, the goodbye sent after the bad frame must stay unanswered.
const std::string kGoodbye = ClientClose(1000);
const std::string kGoodbyeEcho = ServerClose(1000);

// Both strings are whole byte streams after the handshake. The comparison is exact, so the order
// of answers counts, and a surplus frame fails the case just as a missing one does.
struct Case {
  std::string name;
  std::string send;
  std::string expect;
  bool byte_by_byte = false;  // the client bytes arrive one send each
};

// Appends whole units until the size is reached, then cuts: "framing*" at size 10 gives
// "framing*fr". The unit must not be empty, or the loop would not end for a size above 0.
std::string Repeat(std::string_view unit, std::size_t size) {
  std::string text;
  while (text.size() < size) text.append(unit);
  text.resize(size);
  return text;
}

std::vector<Case> FramingCases() {
  std::vector<Case> cases;
  // The sizes lie on both sides of the changes of length form, 125 to 126 and 65535 to 65536, with
  // the empty message and one of 1 MiB at the ends.
  for (std::size_t size : {0, 1, 125, 126, 127, 128, 65535, 65536, 1 << 20}) {
    std::string payload = Repeat("framing*", size);
    cases.push_back({"1.text_" + std::to_string(size), Text(payload) + kGoodbye,
                     Echo(payload) + kGoodbyeEcho});
  }
  // The explicit length 2 is needed because the first byte is zero: read as a C string, the
  // literal would be empty and Repeat would never finish.
  const std::string binary = Repeat(std::string("\x00\xff", 2), 256);
  cases.push_back({"1.binary_256", Frame(kWsBinary, binary) + kGoodbye, Echo(binary) + kGoodbyeEcho});
  // The second byte 0x02 has no mask bit. A client must mask its frames, so the server has to
  // refuse this one although its length and text are in order.
  cases.push_back({"1.unmasked_text", std::string("\x81\x02hi", 4),
                   ServerClose(kWsCloseProtocolError)});
  // The literal is split before "b" because b is a hex digit and would otherwise be read as part
  // of the escape \x01.
  cases.push_back({"1.text_then_unmasked", Text("a") + std::string("\x81\x01" "b", 3),
                   Echo("a") + ServerClose(kWsCloseProtocolError)});
  // Sent byte by byte, the frame reaches the server with header, mask and payload cut at arbitrary
  // places, so it must keep partial input until the rest arrives.
  cases.push_back({"1.chopped_text", Text("one byte at a time") + kGoodbye,
                   Echo("one byte at a time") + kGoodbyeEcho, true});
  return cases;
}

std::vector<Case> PingCases() {
  std::string all_bytes;
  // 125 bytes is the most a control frame may carry. The values run 0, 2, 4 up to 248, so the
  // payload holds a zero byte and bytes above 0x7f, which the pong must return unchanged.
  for (int i = 0; i < 125; ++i) all_bytes.push_back(static_cast<char>(i * 2));
  std::string ten_pings, ten_pongs;
  // The numbered payloads make every pong distinct, so a lost, merged or reordered one shows up.
  for (int i = 0; i < 10; ++i) {
    ten_pings += Ping("p" + std::to_string(i));
    ten_pongs += Pong("p" + std::to_string(i));
  }
  return {
      {"2.ping_empty", Ping("") + kGoodbye, Pong("") + kGoodbyeEcho},
      {"2.ping_125_binary", Ping(all_bytes) + kGoodbye, Pong(all_bytes) + kGoodbyeEcho},
      {"2.ping_126", Ping(std::string(126, 'p')) + kGoodbye, ServerClose(kWsCloseProtocolError)},
      {"2.unsolicited_pong", Frame(kWsPong, "unasked") + Text("after") + kGoodbye,
       Echo("after") + kGoodbyeEcho},
      {"2.ten_pings", ten_pings + kGoodbye, ten_pongs + kGoodbyeEcho},
      {"2.chopped_ping", Ping("slow") + kGoodbye, Pong("slow") + kGoodbyeEcho, true},
  };
}

// A reserved bit is an error unless an extension gives it a meaning. The good text sent first must
// still be echoed, while the goodbye behind the bad frame gets no answer. In 3.rsv1_close the bit
// outweighs the close itself: a protocol error is expected, not the echo of 1000.
std::vector<Case> ReservedBitCases() {
  return {
      {"3.rsv1_text", WithReserved(Text("x"), kRsv1) + kGoodbye, ServerClose(kWsCloseProtocolError)},
      {"3.rsv2_after_good_text", Text("good") + WithReserved(Text("x"), kRsv2) + kGoodbye,
       Echo("good") + ServerClose(kWsCloseProtocolError)},
      {"3.rsv3_ping", Text("good") + WithReserved(Ping("x"), kRsv3) + kGoodbye,
       Echo("good") + ServerClose(kWsCloseProtocolError)},
      {"3.rsv_all_binary", WithReserved(Frame(kWsBinary, "x"), kRsv1 | kRsv2 | kRsv3) + kGoodbye,
       ServerClose(kWsCloseProtocolError)},
      {"3.rsv1_close", WithReserved(kGoodbye, kRsv1), ServerClose(kWsCloseProtocolError)},
  };
}

std::vector<Case> OpcodeCases() {
  std::vector<Case> cases;
  // These are the opcodes without a meaning: 3 to 7 among the data frames, 11 to 15 among the
  // control frames. "before" must be echoed and "after" must not, so the connection has to fail
  // exactly at the unknown frame.
  for (std::uint8_t opcode : {3, 4, 5, 6, 7, 11, 12, 13, 14, 15}) {
    cases.push_back({"4.opcode_" + std::to_string(opcode),
                     Text("before") + Frame(opcode, "x") + Text("after") + kGoodbye,
                     Echo("before") + ServerClose(kWsCloseProtocolError)});
  }
  return cases;
}

// Control frames may stand between the fragments of a message but may not be fragmented
// themselves. Pongs are expected at once and the echo only after the last fragment, so in
// 5.ping_between_fragments both pongs come first. A continuation needs an open message, and a new
// text or binary frame needs that there is none.
std::vector<Case> FragmentationCases() {
  return {
      {"5.fragmented_ping", Frame(kWsPing, "a", false) + Frame(kWsContinuation, "b") + kGoodbye,
       ServerClose(kWsCloseProtocolError)},
      {"5.fragmented_pong", Frame(kWsPong, "a", false) + Frame(kWsContinuation, "b") + kGoodbye,
       ServerClose(kWsCloseProtocolError)},
      {"5.two_fragments", Text("frag", false) + More("ment") + kGoodbye,
       Echo("fragment") + kGoodbyeEcho},
      {"5.ping_between_fragments", Text("frag", false) + Ping("in") + More("men", false) +
                                       Ping("between") + More("t") + kGoodbye,
       Pong("in") + Pong("between") + Echo("fragment") + kGoodbyeEcho},
      {"5.chopped_fragments_and_pings", Text("frag", false) + Ping("in") + More("ment") + kGoodbye,
       Pong("in") + Echo("fragment") + kGoodbyeEcho, true},
      {"5.continuation_without_message", More("x") + kGoodbye, ServerClose(kWsCloseProtocolError)},
      {"5.open_continuation_without_message", More("x", false) + More("y") + kGoodbye,
       ServerClose(kWsCloseProtocolError)},
      {"5.continuation_after_finished_message", Text("done") + More("x") + kGoodbye,
       Echo("done") + ServerClose(kWsCloseProtocolError)},
      {"5.text_inside_message", Text("a", false) + Text("b") + kGoodbye,
       ServerClose(kWsCloseProtocolError)},
      {"5.binary_inside_message", Text("a", false) + Frame(kWsBinary, "b") + kGoodbye,
       ServerClose(kWsCloseProtocolError)},
      {"5.empty_fragments", Text("", false) + More("", false) + More("") + kGoodbye,
       Echo("") + kGoodbyeEcho},
  };
}

std::vector<Case> Utf8Cases() {
  const std::string greek = "\xce\xba\xe1\xbd\xb9\xcf\x83\xce\xbc\xce\xb5";  // κόσμε
  // The cuts at bytes 3 and 8 of the 11 fall inside characters: the first piece ends with e1, the
  // lead of a three-byte character, the second with ce, the lead of a two-byte one. 6.valid_edges
  // holds U+007F, U+0080, U+FFFF, U+10000 and U+10FFFF, where the encoded length changes or the
  // range ends.
  std::vector<Case> cases = {
      {"6.valid_greek", Text(greek) + kGoodbye, Echo(greek) + kGoodbyeEcho},
      {"6.valid_split_inside_a_character",
       Text(greek.substr(0, 3), false) + More(greek.substr(3, 5), false) + More(greek.substr(8)) +
           kGoodbye,
       Echo(greek) + kGoodbyeEcho},
      {"6.valid_edges", Text("\x7f\xc2\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf") + kGoodbye,
       Echo("\x7f\xc2\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf") + kGoodbyeEcho},
      {"6.valid_chopped", Text(greek) + kGoodbye, Echo(greek) + kGoodbyeEcho, true},
  };
  // The entries are read as C strings, so none may contain a zero byte: the text would end there.
  const char* invalid[] = {
      "\xff",              // never in UTF-8
      "\xfe",
      "\x80",              // a lone continuation byte
      "\xc0\xaf",          // overlong '/'
      "\xe0\x80\xaf",      // overlong '/' in three bytes
      "\xf0\x80\x80\xaf",  // overlong '/' in four bytes
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xf5\x80\x80\x80",
      "\xce",              // a character cut off at the end of the message
      "ok\xce\xba\xe1\xbd",
  };
  // The names count by position, 6.invalid_0 to 6.invalid_10, so an entry inserted in the middle
  // renames those after it.
  int index = 0;
  for (const char* bytes : invalid) {
    cases.push_back({"6.invalid_" + std::to_string(index++), Text(bytes) + kGoodbye,
                     ServerClose(kWsCloseInvalidData)});
  }
  // The surrogate lies in a middle fragment and the message is still finished, so the same answer
  // is due whether the check runs on every fragment or on the whole message.
  cases.push_back({"6.invalid_in_a_later_fragment",
                   Text(greek, false) + More("\xed\xa0\x80", false) + More("x") + kGoodbye,
                   ServerClose(kWsCloseInvalidData)});
  // The lone lead byte could still be completed until the final flag arrives, so this needs a
  // check at the end of the message for an unfinished character.
  cases.push_back({"6.cut_off_at_the_last_fragment", Text(greek, false) + More("\xce") + kGoodbye,
                   ServerClose(kWsCloseInvalidData)});
  cases.push_back({"6.binary_is_not_checked", Frame(kWsBinary, "\xff\xfe") + kGoodbye,
                   Echo("\xff\xfe") + kGoodbyeEcho});
  return cases;
}

std::vector<Case> CloseCases() {
  // A reason of 123 bytes plus the two code bytes fills the 125 a control frame may hold. A single
  // byte cannot hold a code and is a protocol error, while a reason that is not UTF-8 is invalid
  // data. The half message in the last case is dropped without an echo.
  std::vector<Case> cases = {
      {"7.close_empty", ClientClose(0), ServerClose(0)},
      {"7.close_with_reason", ClientClose(1000, "done for today"), ServerClose(1000)},
      {"7.close_with_123_byte_reason", ClientClose(1000, std::string(123, 'r')), ServerClose(1000)},
      {"7.close_one_byte", Frame(kWsClose, "\x03"), ServerClose(kWsCloseProtocolError)},
      {"7.close_reason_not_utf8", ClientClose(1000, "bad \xff"), ServerClose(kWsCloseInvalidData)},
      {"7.nothing_after_close", ClientClose(1000) + Text("ignored") + Ping("ignored"),
       kGoodbyeEcho},
      {"7.close_inside_fragmented_message", Text("half", false) + ClientClose(1000),
       kGoodbyeEcho},
  };
  for (std::uint16_t code : {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 1012, 1013,
                             1014, 3000, 3999, 4000, 4999}) {
    cases.push_back({"7.allowed_code_" + std::to_string(code), ClientClose(code),
                     ServerClose(code)});
  }
  // Built with Frame because ClientClose would leave the code 0 out. 999 and 5000 lie just outside
  // the range of codes; 1005, 1006 and 1015 are reserved for local reporting and must not appear
  // in a frame.
  for (std::uint16_t code : {0, 999, 1004, 1005, 1006, 1015, 1016, 1100, 2000, 2999, 5000, 65535}) {
    cases.push_back({"7.refused_code_" + std::to_string(code),
                     Frame(kWsClose, std::string{static_cast<char>(code >> 8),
                                                 static_cast<char>(code & 0xff)}),
                     ServerClose(kWsCloseProtocolError)});
  }
  return cases;
}

std::vector<Case> LimitCases() {
  // A frame header announcing one byte over the limit, and no payload at all: the server
  // must answer from the header alone.
  std::string over_limit_header("\x81\xff", 2);
  // The two bytes before mean a final text frame (0x81), masked, with an eight-byte length (0xff).
  // The length follows with its highest byte first.
  for (int shift = 56; shift >= 0; shift -= 8) {
    over_limit_header.push_back(static_cast<char>((kWsMaxFramePayload + 1) >> shift));
  }
  // Any four bytes serve as the masking key. They complete the header at 2 + 8 + 4 = 14 bytes, so
  // the server is not left waiting for the rest of it.
  over_limit_header += "mask";
  // 9.message_at_the_limit sends this as one frame, so its echo can only be expected while
  // kWsMaxMessageSize is no larger than kWsMaxFramePayload.
  std::string at_limit(kWsMaxMessageSize, 'L');
  std::string in_pieces;
  // Pieces of 1 MiB, the last one shorter if the limit is no multiple of that. None is final, so
  // the message stays open exactly at the limit: More("") then completes it, and More("!") takes
  // it one byte over.
  for (std::size_t at = 0; at < at_limit.size(); at += 1 << 20) {
    in_pieces += Frame(at == 0 ? kWsText : kWsContinuation, std::string_view(at_limit).substr(at, 1 << 20),
                       false);
  }
  return {
      {"9.frame_over_the_limit", over_limit_header, ServerClose(kWsCloseTooBig)},
      {"9.message_at_the_limit", Text(at_limit) + kGoodbye, Echo(at_limit) + kGoodbyeEcho},
      {"9.message_at_the_limit_in_fragments", in_pieces + More("") + kGoodbye,
       Echo(at_limit) + kGoodbyeEcho},
      {"9.fragments_over_the_limit", in_pieces + More("!") + kGoodbye, ServerClose(kWsCloseTooBig)},
  };
}

std::string Printable(const std::string& bytes) {
  std::string shown;
  // The bytes are read as unsigned char: as a signed char, 0xff would be negative and print as
  // more than two hex digits. The cut at 64 keeps the failure text of the large cases readable;
  // the test itself compares the full strings.
  for (unsigned char c : bytes.substr(0, 64)) {
    if (c >= 0x20 && c < 0x7f) {
      shown.push_back(static_cast<char>(c));
    } else {
      // Room for the backslash, the x, two digits and the terminating zero.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    }
  }
  if (bytes.size() > 64) shown += "... (" + std::to_string(bytes.size()) + " bytes)";
  return shown;
}

// The bytes after the handshake that the server sends before it ends the connection.
std::string Exchange(const testing::EchoServer& server, const Case& c) {
  // Every case gets its own connection, since most of what is tested ends with the server closing
  // it.
  UniqueFd fd = testing::OpenWebSocket(server);
  // The client may still be sending when the server, having seen enough, closes: the
  // reader runs alongside so the server's bytes are read either way.
  std::thread writer([&] {
    // The result of the send is not checked, because the server may close before it has taken
    // everything; the received bytes decide the case. MSG_NOSIGNAL turns a write to a closed
    // connection into an error return, where SIGPIPE would end the whole test program.
    if (!c.byte_by_byte) {
      ::send(fd.Get(), c.send.data(), c.send.size(), MSG_NOSIGNAL);
      return;
    }
    for (char byte : c.send) {
      if (::send(fd.Get(), &byte, 1, MSG_NOSIGNAL) != 1) return;
    }
  });
  std::string received = testing::ReadUntilClosed(fd.Get());
  // The writer uses fd and the case by reference, so it must finish before this function returns;
  // destroying a thread that was not joined would also end the program.
  writer.join();
  return received;
}

// A group of cases under its name; printed by name, so that the discovered test names stay
// the same from build to build.
struct CaseGroup {
  const char* name;
  // A function, not a ready list: the cases are built when the test runs, after kGoodbye and
  // kGoodbyeEcho are initialised, and listing the tests does not build the large strings of
  // LimitCases.
  std::vector<Case> (*cases)();
};

// GoogleTest finds this through the argument's namespace, so it must stay in the same one as
// CaseGroup. Without it the raw bytes would be printed, pointers included.
void PrintTo(const CaseGroup& group, std::ostream* os) { *os << group.name; }

class WsConformance : public ::testing::TestWithParam<CaseGroup> {};

// One server handles all cases of a group in turn, so a case that harms it can show in those after
// it. EXPECT_EQ lets the remaining cases run after a failure.
TEST_P(WsConformance, EachCaseGetsTheAnswerTheRfcAsksFor) {
  testing::EchoServer server;
  for (const Case& c : GetParam().cases()) {
    std::string received = Exchange(server, c);
    EXPECT_EQ(received, c.expect) << c.name << "\n  got:    " << Printable(received)
                                  << "\n  wanted: " << Printable(c.expect);
  }
}

// The name becomes the last part of the test's full name, so it must be unique in the suite and
// consist of letters, digits and underscores.
std::string GroupName(const ::testing::TestParamInfo<CaseGroup>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Autobahn, WsConformance,
                         ::testing::Values(CaseGroup{"Framing", &FramingCases},
                                           CaseGroup{"PingsAndPongs", &PingCases},
                                           CaseGroup{"ReservedBits", &ReservedBitCases},
                                           CaseGroup{"Opcodes", &OpcodeCases},
                                           CaseGroup{"Fragmentation", &FragmentationCases},
                                           CaseGroup{"Utf8", &Utf8Cases},
                                           CaseGroup{"CloseHandling", &CloseCases},
                                           CaseGroup{"Limits", &LimitCases}),
                         GroupName);

}  // namespace
}  // namespace norvex
