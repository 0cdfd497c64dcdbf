// Frame layout and the handshake accept value, without sockets.
#include <gtest/gtest.h>

#include "http/ws_frame.h"

namespace norvex {
namespace {

// Key and value are the example pair from RFC 6455: the base64 form of a SHA-1 hash over the key
// and the fixed GUID of the protocol.
TEST(WsAccept, SampleKeyGivesThePublishedValue) {
  EXPECT_EQ(WsAcceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WsFrameEncoding, UsesTheShortestLengthForm) {
  struct Case {
    std::size_t size;
    std::string header;
  };
  // Headers containing zero bytes need an explicit length, or the string would end at the first of
  // them.
  const Case cases[] = {
      {0, std::string("\x81\x00", 2)},
      {125, "\x81\x7d"},
      {126, std::string("\x81\x7e\x00\x7e", 4)},
      {65535, "\x81\x7e\xff\xff"},
      {65536, std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const Case& c : cases) {
    std::string payload(c.size, 'p');
    std::string frame = EncodeWsFrame(kWsText, payload);
    // The expected header's size splits the frame, so a longer length form than needed would fail
    // this check and also shift the payload in the next one.
    EXPECT_EQ(frame.substr(0, c.header.size()), c.header) << c.size;
    EXPECT_EQ(frame.substr(c.header.size()), payload) << c.size;
  }
  EXPECT_EQ(EncodeWsFrame(kWsClose, ""), std::string("\x88\x00", 2));
}

TEST(WsFrameDecoding, ReadsLengthsMaskAndFlags) {
  struct Case {
    std::string header;
    bool fin;
    std::uint8_t opcode;
    bool masked;
    std::uint64_t length;
  };
  // A header takes 2 bytes, plus 2 or 8 for a longer length, plus 4 for a mask: the fourth case
  // has 2 + 8 + 4 = 14.
  const Case cases[] = {
      {std::string("\x81\x05", 2), true, 1, false, 5},
      {std::string("\x01\x85\x01\x02\x03\x04", 6), false, 1, true, 5},
      {std::string("\xf2\x7e\x01\x00", 4), true, 2, false, 256},  // reserved bits ignored
      {std::string("\x80\xff\x00\x00\x00\x00\x01\x00\x00\x01\xaa\xbb\xcc\xdd", 14), true, 0, true,
       16777217},
      {std::string("\x8b\x7f\xff\xff\xff\xff\xff\xff\xff\xff", 10), true, 11, false,
       0xffffffffffffffffull},
  };
  for (const Case& c : cases) {
    // The size must follow from the second byte alone, which tells a reader how much to collect
    // before parsing.
    ASSERT_EQ(WsHeaderSize(static_cast<unsigned char>(c.header[1])), c.header.size());
    WsFrameHeader parsed = ParseWsFrameHeader(c.header);
    EXPECT_EQ(parsed.fin, c.fin);
    EXPECT_EQ(parsed.opcode, c.opcode);
    EXPECT_EQ(parsed.masked, c.masked);
    EXPECT_EQ(parsed.payload_length, c.length);
  }
}

TEST(WsFrameDecoding, UnmasksWithTheKeyRepeatingEveryFourBytes) {
  const unsigned char mask[4] = {0x37, 0xfa, 0x21, 0x3d};
  std::string payload("\x7f\x9f\x4d\x51\x58", 5);  // "Hello" masked, RFC 6455 section 5.7
  // Works in place. The fifth byte uses the first mask byte again: 0x58 ^ 0x37 is 0x6f, "o".
  UnmaskWsPayload(payload, mask);
  EXPECT_EQ(payload, "Hello");
}

}  // namespace
}  // namespace norvex
