// Who keeps a connection slot on the real server: connections without the token give way
// to one that has it, and an authenticated session keeps its slot only while it answers
// the server's pings.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <string>
#include <vector>

#include "http/echo_server_fixture.h"
#include "http/http_server.h"

namespace norvex {
namespace {

using testing::ConnectTo;
using testing::EchoServer;
using testing::SendAll;

constexpr int kAttackers = 200;

std::string EchoOf(int fd, std::string_view text) {
  SendAll(fd, testing::ClientFrame(1, true, text));
  return testing::ReadExactly(fd, 2 + text.size());
}

// A listen queue deep enough for the attackers' burst, so that no connection waits out the
// kernel's SYN retry (a second) before the accept loop sees it: the slots are what counts.
testing::ServerSettings WithDeepListenQueue(testing::ServerSettings settings) {
  settings.push_back("listen_backlog=" + std::to_string(2 * kAttackers));
  return settings;
}

TEST(HttpServerSlots, TwoHundredConnectionsWithoutTheTokenCannotKeepOutOneWithIt) {
  EchoServer server("127.0.0.1", WithDeepListenQueue(testing::kTestScaleTimeouts));
  const std::string port = std::to_string(server.port());
  // Silent ones, ones stuck in the middle of a head, and refused upgrades that linger.
  std::vector<UniqueFd> attackers;
  for (int i = 0; i < kAttackers; ++i) {
    attackers.push_back(ConnectTo(server.host(), server.port()));
    ASSERT_TRUE(attackers.back().Valid());
    if (i % 3 == 1) SendAll(attackers.back().Get(), "GET / HTTP/1.1\r\nHo");
    if (i % 3 == 2) {
      SendAll(attackers.back().Get(), "GET /ws?token=wrong HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                          "\r\nX-Never-Ends: ");
    }
  }
  // The authenticated client arrives while every slot is taken, and is served.
  UniqueFd session = testing::OpenWebSocket(server);
  EXPECT_EQ(EchoOf(session.Get(), "a step"), "\x81\x06" "a step");
  // The attackers keep coming; the session stays.
  for (int i = 0; i < kAttackers; ++i) attackers[i] = ConnectTo(server.host(), server.port());
  EXPECT_EQ(EchoOf(session.Get(), "still here"), "\x81\x0astill here");
}

TEST(HttpServerSlots, SixtyFourSessionsWithTheTokenAreNotEvicted) {
  EchoServer server("127.0.0.1", testing::kTestScaleTimeouts);
  std::vector<UniqueFd> sessions;
  for (int i = 0; i < kMaxConnections; ++i) sessions.push_back(testing::OpenWebSocket(server));
  // The 65th, with or without the token, gets the busy answer; nobody is dropped for it.
  UniqueFd refused = ConnectTo(server.host(), server.port());
  SendAll(refused.Get(), testing::UpgradeRequest(server.port(), testing::kTestToken));
  EXPECT_EQ(testing::ReadUntilClosed(refused.Get()), kServiceUnavailableResponse);
  for (UniqueFd& session : sessions) EXPECT_EQ(EchoOf(session.Get(), "ok"), "\x81\x02ok");
}

// Refusals wait for the head before they answer, so they are bounded too: past the limit
// a connection is closed at once without an answer.
TEST(HttpServerSlots, BusyAnswersAreBoundedAndTheRestClosedUnanswered) {
  EchoServer server("127.0.0.1", testing::kTestScaleTimeouts);
  std::vector<UniqueFd> sessions;
  for (int i = 0; i < kMaxConnections; ++i) sessions.push_back(testing::OpenWebSocket(server));
  constexpr int kBeyond = 4;
  std::vector<UniqueFd> refused;
  for (int i = 0; i < kMaxRefusals + kBeyond; ++i) {
    refused.push_back(ConnectTo(server.host(), server.port()));
  }
  for (int i = 0; i < kMaxRefusals + kBeyond; ++i) {
    EXPECT_EQ(testing::ReadUntilClosed(refused[i].Get()),
              i < kMaxRefusals ? std::string(kServiceUnavailableResponse) : std::string())
        << "connection " << i;
  }
  for (UniqueFd& session : sessions) EXPECT_EQ(EchoOf(session.Get(), "ok"), "\x81\x02ok");
}

TEST(HttpServerSlots, AConnectionAlreadyAnsweredGivesWayBeforeOneStillBeingRead) {
  EchoServer server("127.0.0.1", testing::kTestScaleTimeouts);
  const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string head_start = get.substr(0, 20);
  // Every slot but one, the oldest among them, is taken by a connection in the middle of
  // its head.
  std::vector<UniqueFd> reading;
  for (int i = 0; i < kMaxConnections - 1; ++i) {
    reading.push_back(ConnectTo(server.host(), server.port()));
    SendAll(reading.back().Get(), head_start);
  }
  // The last one has its answer and the server's end, and the server waits for its end.
  UniqueFd answered = ConnectTo(server.host(), server.port());
  SendAll(answered.Get(), get);
  ASSERT_TRUE(testing::ReadUntilClosed(answered.Get()).starts_with("HTTP/1.1 200 OK\r\n"));

  UniqueFd newcomer = ConnectTo(server.host(), server.port());
  SendAll(newcomer.Get(), get);
  EXPECT_TRUE(testing::ReadUntilClosed(newcomer.Get()).starts_with("HTTP/1.1 200 OK\r\n"));
  // The oldest one was not closed for it.
  SendAll(reading.front().Get(), get.substr(head_start.size()));
  EXPECT_TRUE(testing::ReadUntilClosed(reading.front().Get()).starts_with("HTTP/1.1 200 OK\r\n"));
}

// Not yet answered and not closed by the server: nothing to read, no end.
bool StillWaiting(int fd) {
  char byte = 0;
  return recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// How much earlier the connection that has begun its request arrives than the silent one.
constexpr std::chrono::milliseconds kHeadStart{100};

TEST(HttpServerSlots, ASilentNewConnectionIsDroppedAfterItsFirstByteTime) {
  EchoServer server("127.0.0.1", testing::kTestScaleTimeouts);
  // An older connection that has begun its request keeps the whole request deadline, so it
  // outlives a newer one that says nothing at all.
  UniqueFd started = ConnectTo(server.host(), server.port());
  SendAll(started.Get(), "G");
  std::this_thread::sleep_for(kHeadStart);
  UniqueFd silent = ConnectTo(server.host(), server.port());
  EXPECT_EQ(testing::ReadUntilClosed(silent.Get()), "");
  EXPECT_TRUE(StillWaiting(started.Get()));
  EXPECT_TRUE(server.WaitForLogLine(
      "HTTP request failed: HTTP: timeout while waiting to read HTTP request"));
}

const testing::ServerSettings kShortPings{"ping_interval_ms=200", "pong_timeout_ms=300"};

TEST(HttpServerSlots, ASessionThatAnswersNoPingIsDropped) {
  // Without a pong time-out of its own the server waits the ping interval for the pong.
  for (const testing::ServerSettings& pings :
       {kShortPings, testing::ServerSettings{"ping_interval_ms=200", "pong_timeout_ms=0"}}) {
    EchoServer server("127.0.0.1", pings);
    UniqueFd session = testing::OpenWebSocket(server);
    // The server pings after its interval of silence, then gives up on the unanswered ping.
    EXPECT_EQ(testing::ReadUntilClosed(session.Get()), std::string("\x89\x00", 2))
        << pings.back();
    EXPECT_TRUE(server.WaitForLogLine("HTTP request failed: WebSocket: no answer to ping"))
        << server.Log();
  }
}

TEST(HttpServerSlots, AnIdleSessionThatAnswersPingsStays) {
  EchoServer server("127.0.0.1", kShortPings);
  UniqueFd session = testing::OpenWebSocket(server);
  // Several pings, each answered with its pong; no message in between.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(testing::ReadExactly(session.Get(), 2), std::string("\x89\x00", 2));
    SendAll(session.Get(), testing::ClientFrame(10, true, ""));
  }
  EXPECT_EQ(EchoOf(session.Get(), "alive"), "\x81\x05" "alive");
}

}  // namespace
}  // namespace norvex
