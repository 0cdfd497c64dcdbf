// How the real server answers requests at the HTTP level, over raw sockets: methods, HEAD,
// bare line feeds, the Host rules, the upgrade key, and an end that reaches the peer.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "http/echo_server_fixture.h"
#include "http/embedded_assets.h"
#include "http/http_server.h"

namespace norvex {
namespace {

using testing::ConnectTo;
using testing::EchoServer;
using testing::ReadUntilClosed;
using testing::SendAll;

std::string Exchange(const EchoServer& server, std::string_view request) {
  UniqueFd fd = ConnectTo("127.0.0.1", server.port());
  EXPECT_TRUE(fd.Valid()) << "connect failed";
  SendAll(fd.Get(), request);
  return ReadUntilClosed(fd.Get());
}

std::string Upgrade(std::string_view host, std::string_view origin, std::string_view key) {
  return "GET /ws?token=" + std::string(testing::kTestToken) + " HTTP/1.1\r\nHost: " +
         std::string(host) + "\r\nOrigin: " + std::string(origin) +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: " + std::string(key) + "\r\n\r\n";
}

constexpr std::string_view kKey = "dGhlIHNhbXBsZSBub25jZQ==";

std::string BareLineFeeds(std::string text) {
  std::erase(text, '\r');
  return text;
}

std::string StatusLine(const std::string& response) {
  return response.substr(0, response.find("\r\n"));
}

TEST(HttpRequests, AreAnsweredByMethodHostAndLineEnds) {
  EchoServer server;
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string request;
    std::string status;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET / HTTP/1.1\nHost: 127.0.0.1\n\n", "HTTP/1.1 200 OK"},
      {"GET / HTTP/1.1\nHost: 127.0.0.1\r\n\n", "HTTP/1.1 200 OK"},
      {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc",
       "HTTP/1.1 405 Method Not Allowed"},
      {"DELETE /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost:\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nhost: evil.example\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      // A missing Host is refused before the method.
      {"POST / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n", "HTTP/1.1 403 Forbidden"},
      {"GET /ws?token=" + std::string(testing::kTestToken) + " HTTP/1.1\r\nHost: evil.example\r\n\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"GET / HTTP/1.1\r\nHost: localhost:1\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET / HTTP/1.1\r\nHost: [::1]\r\n\r\n", "HTTP/1.1 200 OK"},
      // DNS rebinding: the attacker's name, with an Origin that matches it.
      {Upgrade("evil.example:" + port, "http://evil.example:" + port, kKey), "HTTP/1.1 403 Forbidden"},
      {Upgrade("localhost:9999", "http://localhost:9999", kKey), "HTTP/1.1 101 Switching Protocols"},
      // An upgrade whose lines end in bare line feeds is read like any other.
      {BareLineFeeds(Upgrade("127.0.0.1:" + port, "http://127.0.0.1:" + port, kKey)),
       "HTTP/1.1 101 Switching Protocols"},
      {Upgrade("127.0.0.1:" + port, "http://127.0.0.1:" + port, "k"), "HTTP/1.1 400 Bad Request"},
      {Upgrade("127.0.0.1:" + port, "http://127.0.0.1:" + port, "dGhlIHNhbXBsZSBub25jZQ"),
       "HTTP/1.1 400 Bad Request"},
      {Upgrade("127.0.0.1:" + port, "http://127.0.0.1:" + port, "dGhlIHNhbXBsZSBub25jZXg="),
       "HTTP/1.1 400 Bad Request"},
      {Upgrade("127.0.0.1:" + port, "http://127.0.0.1:" + port, "dGhlIHNhbXBsZSBub25j*Q=="),
       "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    UniqueFd fd = ConnectTo("127.0.0.1", server.port());
    SendAll(fd.Get(), c.request);
    shutdown(fd.Get(), SHUT_WR);  // ends the WebSocket session of the accepted upgrade
    std::string response = ReadUntilClosed(fd.Get());
    EXPECT_EQ(StatusLine(response), c.status) << c.request;
    if (c.status.find("405") != std::string::npos) {
      EXPECT_NE(response.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos) << response;
    }
  }
}

TEST(HttpRequests, HeadGetsTheHeadersOfGetAndNoBody) {
  EchoServer server;
  const std::string log = "/log?token=" + std::string(testing::kTestToken);
  for (std::string_view target : std::vector<std::string_view>{
           "/", "/index.html", "/no-such-file", "/ws?token=x", log}) {
    std::string get =
        Exchange(server, "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string head =
        Exchange(server, "HEAD " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::size_t head_end = get.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << get;
    EXPECT_EQ(head, get.substr(0, head_end + 4)) << target;
  }
}

// The run's log goes to a request with the token, as a download that is not cached; without
// the token, or with another one, it is refused like the socket.
TEST(HttpRequests, TheLogNeedsTheToken) {
  EchoServer server;
  const std::string answer = Exchange(
      server, "GET /log?token=" + std::string(testing::kTestToken) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\r\nCache-Control: no-store\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\r\nContent-Disposition: attachment; "
                        "filename=\"norvex-setup-20270103T152001Z.log\"\r\n"),
            std::string::npos)
      << answer;
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "first line\nsecond line\n");
  for (const std::string& target : std::vector<std::string>{
           "/log", "/log?token=x", "/log?other=" + std::string(testing::kTestToken)}) {
    EXPECT_EQ(StatusLine(Exchange(server, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")),
              "HTTP/1.1 403 Forbidden")
        << target;
  }
}

TEST(HttpRequests, AListenerOnAnotherAddressServesAnyHost) {
  EchoServer server("0.0.0.0");
  EXPECT_EQ(StatusLine(Exchange(server, "GET / HTTP/1.1\r\nHost: setup.example:8080\r\n\r\n")),
            "HTTP/1.1 200 OK");
  // Still exactly one Host.
  EXPECT_EQ(StatusLine(Exchange(server, "GET / HTTP/1.1\r\n\r\n")), "HTTP/1.1 400 Bad Request");
}

// A server that closes with unread input in its receive queue makes the kernel send a reset
// and drop what it has not sent yet: the peer loses the end of the answer, or sees the
// connection reset instead of ended.
struct Ending {
  std::string received;
  std::string failure;  // empty when the server ended the connection in order
};

// Sends the request and bytes the server never reads, some of them already waiting when it
// answers, more while it does, and reads through a small window, so most of a long answer
// still waits in the server when it closes.
Ending ReceiveWhileFlooding(const EchoServer& server, std::string_view request) {
  const std::string waiting(32 * 1024, 'w');
  const std::string junk(256 * 1024, 'j');
  UniqueFd fd = ConnectTo("127.0.0.1", server.port(), 4096);
  SendAll(fd.Get(), std::string(request) + waiting);
  std::thread sender([&] { SendAll(fd.Get(), junk); });
  Ending ending;
  char chunk[4096];
  ssize_t got;
  while ((got = recv(fd.Get(), chunk, sizeof chunk, 0)) > 0) {
    ending.received.append(chunk, static_cast<std::size_t>(got));
  }
  if (got < 0) ending.failure = std::strerror(errno);
  sender.join();
  return ending;
}

TEST(HttpRequests, TheAnswerArrivesWholeDespiteUnreadInput) {
  EchoServer server;
  const std::string message(60000, 'm');
  Ending ending = ReceiveWhileFlooding(
      server, testing::UpgradeRequest(server.port(), testing::kTestToken) +
                  testing::ClientFrame(1, true, message) + testing::ClientFrame(8, true, "\x03\xe8"));
  EXPECT_EQ(ending.failure, "") << "the connection did not end in order";
  const std::string head_end = "\r\n\r\n";
  ASSERT_NE(ending.received.find(head_end), std::string::npos);
  EXPECT_EQ(ending.received.substr(ending.received.find(head_end) + head_end.size()),
            std::string("\x81\x7e\xea\x60", 4) + message + "\x88\x02\x03\xe8");
}

TEST(HttpRequests, AFileArrivesWholeDespiteUnreadInput) {
  EchoServer server;
  // The largest file, so that most of it still waits in the server when it closes.
  const EmbeddedAsset* largest = &EmbeddedAssets.front();
  for (const EmbeddedAsset& asset : EmbeddedAssets) {
    if (asset.size > largest->size) largest = &asset;
  }
  ASSERT_GT(largest->size, 16u * 1024) << "the client's files are smaller than the test assumes";
  const std::string get = "GET " + std::string(largest->path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string file = Exchange(server, get);
  ASSERT_TRUE(file.starts_with("HTTP/1.1 200 OK\r\n")) << file.substr(0, 200);

  Ending ending = ReceiveWhileFlooding(server, get);
  EXPECT_EQ(ending.failure, "") << "the connection did not end in order";
  EXPECT_EQ(ending.received.size(), file.size());
  EXPECT_TRUE(ending.received == file) << "the file arrived changed";
}

}  // namespace
}  // namespace norvex
