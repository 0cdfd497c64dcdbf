// The codec on one end of a socket pair, the test playing the client on the other.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <stdexcept>

#include "base/unique_fd.h"
#include "http/echo_server_fixture.h"
#include "http/ws_codec.h"

namespace norvex {
namespace {

using testing::ClientFrame;
using testing::ReadExactly;

constexpr std::string_view kGoodHead =
    "GET /ws?token=t HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\n"
    "Connection: keep-alive, Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n\r\n";
constexpr std::string_view kSwitching =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
constexpr std::string_view kBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";

struct SocketPair {
  UniqueFd server, client;
  SocketPair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    server.Reset(fds[0]);
    client.Reset(fds[1]);
    timeval patience{testing::kPatience.count(), 0};
    setsockopt(client.Get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  }
};

std::unique_ptr<WsCodec> OpenCodec(SocketPair& pair, std::string leftover = "",
                                   const WsSettings& settings = kWsSessionSettings) {
  auto codec = std::make_unique<WsCodec>(pair.server.Get(), std::string(kGoodHead),
                                         std::move(leftover), settings);
  EXPECT_EQ(ReadExactly(pair.client.Get(), kSwitching.size()), kSwitching);
  return codec;
}

std::string ExpectFailure(WsCodec& codec) {
  try {
    codec.ReadMessage();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  ADD_FAILURE() << "ReadMessage returned";
  return "";
}

TEST(WsHandshake, RejectsBadUpgradesWithTheirResponses) {
  const std::string ok_tail =
      "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: k\r\n\r\n";
  struct Case {
    std::string head;
    std::string response;
    std::string message;
  };
  const Case cases[] = {
      {"GET /ws HTTP/1.1", std::string(kBadRequest), "WebSocket: malformed HTTP request line"},
      {"POST /ws HTTP/1.1\r\n" + ok_tail, std::string(kBadRequest),
       "WebSocket: invalid HTTP upgrade request"},
      {"GET /ws HTTP/1.0\r\n" + ok_tail, std::string(kBadRequest),
       "WebSocket: invalid HTTP upgrade request"},
      {"GET /ws HTTP/1.1\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n", std::string(kBadRequest),
       "WebSocket: missing Upgrade: websocket header"},
      {"GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: close\r\n\r\n",
       std::string(kBadRequest), "WebSocket: missing Connection: Upgrade header"},
      {"GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Version: 8\r\nSec-WebSocket-Key: k\r\n\r\n",
       "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\nContent-Length: 0\r\n\r\n",
       "WebSocket: unsupported WebSocket version"},
      {"GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key:  \r\n\r\n",
       std::string(kBadRequest), "WebSocket: missing Sec-WebSocket-Key header"},
  };
  for (const Case& c : cases) {
    SocketPair pair;
    std::string message;
    try {
      WsCodec codec(pair.server.Get(), c.head, "", kWsSessionSettings);
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
    EXPECT_EQ(message, c.message) << c.head;
    pair.server.Reset();
    EXPECT_EQ(testing::ReadUntilClosed(pair.client.Get()), c.response) << c.head;
  }
}

TEST(WsCodecRead, AssemblesFragmentsAndAnswersPingsInOrder) {
  SocketPair pair;
  // The first frames arrive together with the request head, as leftover bytes.
  auto codec = OpenCodec(pair, ClientFrame(kWsText, false, "hel") + ClientFrame(kWsPing, true, "abc"));
  testing::SendAll(pair.client.Get(), ClientFrame(kWsPong, true, "ignored") +
                                       ClientFrame(kWsContinuation, true, "lo"));
  EXPECT_EQ(codec->ReadMessage(), "hello");
  EXPECT_EQ(ReadExactly(pair.client.Get(), 5), "\x8a\x03" "abc");
}

TEST(WsCodecRead, ReturnsEmptyMessagesAndClosesOnUnmaskedFrames) {
  SocketPair pair;
  auto codec = OpenCodec(pair);
  testing::SendAll(pair.client.Get(), ClientFrame(kWsBinary, true, "xyz") +
                                       ClientFrame(kWsText, true, "") +
                                       std::string("\x81\x01z", 3));
  EXPECT_EQ(codec->ReadMessage(), "xyz");
  EXPECT_EQ(codec->ReadMessage(), "");
  EXPECT_FALSE(codec->IsCloseSent());
  EXPECT_EQ(ExpectFailure(*codec), "WebSocket: unmasked client frame");
  EXPECT_TRUE(codec->IsCloseSent());
  EXPECT_EQ(ReadExactly(pair.client.Get(), 4), "\x88\x02\x03\xea");  // 1002
}

TEST(WsCodecRead, AnswersACloseOnce) {
  SocketPair pair;
  auto codec = OpenCodec(pair);
  testing::SendAll(pair.client.Get(), ClientFrame(kWsClose, true, "\x03\xe8"));
  EXPECT_EQ(codec->ReadMessage(), std::nullopt);
  EXPECT_TRUE(codec->IsCloseSent());
  codec->Close();
  pair.server.Reset();
  // The reply echoes the peer's code.
  EXPECT_EQ(testing::ReadUntilClosed(pair.client.Get()), "\x88\x02\x03\xe8");
}

TEST(WsCodecRead, RefusesOversizedFramesAndMessagesBeforeTheirPayload) {
  const std::string big_text_header("\x81\xff\x00\x00\x00\x00\x01\x00\x00\x01" "abcd", 14);
  // A first fragment filling the message limit exactly, then one more byte announced.
  const std::string one_byte_more("\x80\x81" "abcd", 6);
  struct Case {
    std::string frames;
    std::string message;
  };
  const Case cases[] = {
      {big_text_header, "WebSocket: frame payload exceeds configured limit"},
      {std::string("\x01\xff\x00\x00\x00\x00\x01\x00\x00\x00" "abcd", 14) +
           std::string(kWsMaxMessageSize, 'm') + one_byte_more,
       "WebSocket: message payload exceeds configured limit"},
      {std::string("\x83\x00", 2), "WebSocket: unknown opcode"},
      {std::string("\x8f\x00", 2), "WebSocket: unknown opcode"},
      {std::string("\x81\x85" "abcd" "ab", 8), "WebSocket: connection closed by peer"},
  };
  for (const Case& c : cases) {
    SocketPair pair;
    auto codec = OpenCodec(pair);
    // The client side keeps its end open (no payload follows): a codec that waited for
    // the payload would block here instead of failing.
    std::thread writer([&] {
      testing::SendAll(pair.client.Get(), c.frames);
      if (c.message == "WebSocket: connection closed by peer") shutdown(pair.client.Get(), SHUT_WR);
    });
    EXPECT_EQ(ExpectFailure(*codec), c.message);
    writer.join();
  }
}

TEST(WsCodecWrite, SendsTextAndStopsAfterAFailedSend) {
  SocketPair pair;
  auto codec = OpenCodec(pair);
  codec->SendText("hi");
  EXPECT_EQ(ReadExactly(pair.client.Get(), 4), "\x81\x02hi");

  pair.client.Reset();
  EXPECT_THROW(codec->SendText("lost"), std::runtime_error);
  EXPECT_TRUE(codec->SendFailed());
  // A write to the closed peer would throw again: these must not write at all.
  EXPECT_NO_THROW(codec->SendText("dropped"));
  EXPECT_NO_THROW(codec->Close());
}

TEST(WsCodecWrite, AWriteDeadlineBreaksTheConnection) {
  SocketPair pair;
  WsSettings settings = kWsSessionSettings;
  settings.write_timeout_ms = 1;
  auto codec = OpenCodec(pair, "", settings);
  // The client never reads, so a large frame cannot be written within the deadline.
  std::string error;
  try {
    codec->SendText(std::string(8 * 1024 * 1024, 'x'));
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  EXPECT_TRUE(error == "WebSocket: timeout while writing to peer" ||
              error == "HTTP: timeout while waiting to write to peer")
      << error;
  EXPECT_TRUE(codec->SendFailed());
  // The codec shut the socket down: the client sees the end of the stream after the
  // bytes that did get through.
  shutdown(pair.client.Get(), SHUT_WR);
  std::string received = testing::ReadUntilClosed(pair.client.Get());
  EXPECT_LT(received.size(), 8u * 1024 * 1024);
}

}  // namespace
}  // namespace norvex
