// The server loop and request handling, driven over loopback sockets against
// http_echo_server (the real server with an echo session).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "http/echo_server_fixture.h"
#include "http/http_request.h"
#include "http/http_server.h"

namespace norvex {
namespace {

using testing::ConnectTo;
using testing::EchoServer;
using testing::ReadUntilClosed;
using testing::SendAll;

constexpr std::string_view kGetIndex = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

std::string Exchange(const EchoServer& server, std::string_view request) {
  UniqueFd fd = ConnectTo(server.host(), server.port());
  EXPECT_TRUE(fd.Valid()) << "connect failed";
  SendAll(fd.Get(), request);
  return ReadUntilClosed(fd.Get());
}

bool Eventually(const std::function<bool()>& condition) {
  auto give_up = std::chrono::steady_clock::now() + testing::kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(HttpServerStart, PrintsTheListeningLine) {
  EchoServer v4("127.0.0.1");
  EXPECT_EQ(v4.startup_line(),
            "norvex-setup listening on http://127.0.0.1:" + std::to_string(v4.port()) + "/");
  EchoServer v6("::1");
  EXPECT_EQ(v6.startup_line(),
            "norvex-setup listening on http://[::1]:" + std::to_string(v6.port()) + "/");
}

TEST(HttpServerStart, AnIpv6ListenerDoesNotAcceptIpv4) {
  EchoServer server("::1");
  UniqueFd v4 = ConnectTo("127.0.0.1", server.port());
  EXPECT_FALSE(v4.Valid());
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_TRUE(Exchange(server, kGetIndex).starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST(HttpServerStart, FailsWhenThePortIsTaken) {
  EchoServer holder("127.0.0.1");  // keeps its port listening
  EXPECT_THROW(
      {
        try {
          ServerStop stop;
          RunHttpServer("127.0.0.1", holder.port(), "t", nullptr, stop);
        } catch (const std::runtime_error& error) {
          EXPECT_EQ(std::string(error.what()),
                    "could not bind to any address for 127.0.0.1:" + std::to_string(holder.port()));
          throw;
        }
      },
      std::runtime_error);
}

TEST(HttpServerStart, RefusesHostNames) {
  for (const char* host : {"localhost", "127.0.0.1.5", "::1%nosuchif"}) {
    try {
      BindListeners(host, 19101, kListenBacklog);
      ADD_FAILURE() << host << " was accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with("getaddrinfo: ")) << error.what();
    }
  }
}

TEST(HttpServerStop, StopsAndStartsCleanAgain) {
  // Nothing is listening yet: the request only sets the flag, and a server started
  // afterwards clears it.
  ServerStop stop;
  stop.Request();
  EXPECT_TRUE(stop.Requested());
  for (int round = 0; round < 2; ++round) {
    int port = testing::FreePort("127.0.0.1");
    std::thread server([&] { RunHttpServer("127.0.0.1", port, "t", nullptr, stop); });
    // Served means the loop runs, so the flag was cleared at start.
    std::string response;
    ASSERT_TRUE(Eventually([&] {
      UniqueFd fd = ConnectTo("127.0.0.1", port);
      if (!fd.Valid()) return false;
      SendAll(fd.Get(), kGetIndex);
      response = ReadUntilClosed(fd.Get());
      return true;
    }));
    EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
    stop.Request();
    server.join();
    EXPECT_FALSE(stop.Requested());
  }
}

TEST(HttpServerStop, AStopFromOneSessionEndsTheOthersAndTheServer) {
  EchoServer server;
  UniqueFd idle = testing::OpenWebSocket(server);
  UniqueFd stopper = testing::OpenWebSocket(server);
  SendAll(stopper.Get(), testing::ClientFrame(1, true, "stop"));
  EXPECT_EQ(ReadUntilClosed(stopper.Get()), std::string("\x88\x00", 2));
  // The idle session is told the server is going away, then the server returns.
  EXPECT_EQ(ReadUntilClosed(idle.Get()), "\x88\x0c\x03\xe9going away");
  EXPECT_EQ(server.WaitForExit(), 0);
  EXPECT_FALSE(ConnectTo("127.0.0.1", server.port()).Valid());
}

TEST(HttpRequestFailures, AreLoggedAndGetNoResponse) {
  EchoServer server;
  struct Case {
    std::string request;
    std::string log_line;
  };
  const Case cases[] = {
      {std::string(20000, 'a'), "HTTP request failed: HTTP: headers too large"},
      {"POST / HTTP/1.1\r\nContent-Length: 65537\r\n\r\n",
       "HTTP request failed: HTTP: request body too large"},
      {"POST / HTTP/1.1\r\nContent-Length: 12a\r\n\r\n",
       "HTTP request failed: HTTP: invalid Content-Length header"},
      {"GET /\r\n\r\n", "HTTP request failed: HTTP: malformed request line"},
      {"GET / HTTP/1.1\r\nHost: x\r\n", "HTTP request failed: HTTP: connection closed by peer"},
  };
  for (const Case& c : cases) {
    UniqueFd fd = ConnectTo(server.host(), server.port());
    SendAll(fd.Get(), c.request);
    shutdown(fd.Get(), SHUT_WR);
    EXPECT_EQ(ReadUntilClosed(fd.Get()), "") << c.log_line;
    EXPECT_TRUE(server.WaitForLogLine(c.log_line)) << server.Log();
  }
}

TEST(HttpRequestLimits, AcceptsRequestsAtTheLimits) {
  EchoServer server;
  // The head ends in the read that takes the buffer past 16384 bytes.
  std::string long_head =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fill: " + std::string(16384 - 77, 'f') + "\r\n";
  long_head += "X-More: " + std::string(400, 'm') + "\r\n\r\n";
  ASSERT_GT(long_head.size(), kRequestHeadLimit);
  // A POST is read whole before its method is refused.
  const std::pair<std::string, std::string> cases[] = {
      {long_head, "HTTP/1.1 200 OK\r\n"},
      {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 65536\r\n\r\n" +
           std::string(65536, 'b'),
       "HTTP/1.1 405 Method Not Allowed\r\n"},
      {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length:\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed\r\n"},
  };
  for (const auto& [request, status] : cases) {
    EXPECT_TRUE(Exchange(server, request).starts_with(status)) << request.substr(0, 40);
  }
}

std::size_t CountOccurrences(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    ++count;
  }
  return count;
}

TEST(HttpRequestLimits, IdleAndTricklingConnectionsAreDroppedWhileOthersAreServed) {
  EchoServer server("127.0.0.1", testing::kTestScaleTimeouts);
  UniqueFd idle = ConnectTo(server.host(), server.port());
  // One header byte every 100 ms: every byte arrives well within any per-read time-out,
  // the whole head far beyond the request's.
  UniqueFd trickling = ConnectTo(server.host(), server.port());
  std::atomic<bool> trickle_done{false};
  std::thread trickle([&] {
    const std::string request = "GET / HTTP/1.1\r\nX-Slow: " + std::string(100, 's');
    for (char c : request) {
      if (trickle_done || send(trickling.Get(), &c, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  EXPECT_TRUE(Exchange(server, kGetIndex).starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(Exchange(server, "GET /ws?token=x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                  .starts_with("HTTP/1.1 403"));
  EXPECT_EQ(ReadUntilClosed(idle.Get()), "");
  EXPECT_EQ(ReadUntilClosed(trickling.Get()), "");
  trickle_done = true;
  trickle.join();
  const std::string timeout_line =
      "HTTP request failed: HTTP: timeout while waiting to read HTTP request\n";
  EXPECT_TRUE(Eventually([&] { return CountOccurrences(server.Log(), timeout_line) == 2; }))
      << server.Log();
}

TEST(HttpServerLimit, The65thConnectionGetsTheBusyResponse) {
  EchoServer server("127.0.0.1", testing::kTestScaleTimeouts);
  std::vector<UniqueFd> sessions;
  for (int i = 0; i < kMaxConnections; ++i) sessions.push_back(testing::OpenWebSocket(server));
  UniqueFd refused = ConnectTo(server.host(), server.port());
  EXPECT_EQ(ReadUntilClosed(refused.Get()), kServiceUnavailableResponse);

  // The sessions still work while the server is full.
  SendAll(sessions[7].Get(), testing::ClientFrame(1, true, "ping?"));
  EXPECT_EQ(testing::ReadExactly(sessions[7].Get(), 7), "\x81\x05ping?");

  sessions.front().Reset();
  ASSERT_TRUE(server.WaitForLogLine("HTTP request failed: WebSocket: connection closed by peer"));
  // The finished worker is reaped at the next accept; its done flag may trail its close.
  std::string response;
  ASSERT_TRUE(Eventually([&] {
    response = Exchange(server, kGetIndex);
    return response != kServiceUnavailableResponse;
  }));
  EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
}

// ThreadSanitizer's runtime starts a thread of its own with the first worker thread.
#if defined(__SANITIZE_THREAD__)
constexpr int kRuntimeThreads = 1;
#else
constexpr int kRuntimeThreads = 0;
#endif

TEST(HttpServerResources, NoDescriptorOrThreadOutlivesItsConnection) {
  EchoServer server("127.0.0.1", testing::kTestScaleTimeouts);
  const std::string proc = "/proc/" + std::to_string(server.pid());
  const int idle_threads = 1 + kRuntimeThreads;  // the accept loop
  EXPECT_TRUE(Exchange(server, kGetIndex).starts_with("HTTP/1.1 200 OK\r\n"));
  ASSERT_TRUE(Eventually([&] { return testing::CountEntries(proc + "/task") == idle_threads; }));
  const int descriptors = testing::CountEntries(proc + "/fd");

  const std::string requests[] = {
      std::string(kGetIndex),
      "GET /ws?token=" + std::string(testing::kTestToken) + " HTTP/1.1\r\n\r\n",
      "GET /ws HTTP/1.1\r\n\r\n",
      "GET /\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: 65537\r\n\r\n",
      testing::UpgradeRequest(server.port(), testing::kTestToken, "8"),
      testing::UpgradeRequest(server.port(), testing::kTestToken) +
          testing::ClientFrame(1, true, "echo") + testing::ClientFrame(8, true, ""),
      testing::UpgradeRequest(server.port(), testing::kTestToken) + "\x81",  // then closed
      testing::UpgradeRequest(server.port(), testing::kTestToken) +
          std::string("\x81\xff\x00\x00\x00\x00\x01\x00\x00\x01mask", 14),
      std::string(20000, 'h'),
  };
  for (int round = 0; round < 40; ++round) {
    for (const std::string& request : requests) {
      // Half-closing ends the sessions left waiting for the rest of a frame.
      UniqueFd fd = ConnectTo(server.host(), server.port());
      ASSERT_TRUE(fd.Valid());
      SendAll(fd.Get(), request);
      shutdown(fd.Get(), SHUT_WR);
      std::string response = ReadUntilClosed(fd.Get());
      ASSERT_FALSE(response.starts_with("HTTP/1.1 503")) << "round " << round;
    }
  }
  // A full house and a refused connection, then everyone leaves.
  {
    std::vector<UniqueFd> sessions;
    for (int i = 0; i < kMaxConnections; ++i) sessions.push_back(testing::OpenWebSocket(server));
    UniqueFd refused = ConnectTo(server.host(), server.port());
    EXPECT_EQ(ReadUntilClosed(refused.Get()), kServiceUnavailableResponse);
  }
  // Each exchange ended with the server closing its side; the last workers may still be
  // waiting for another connection (idle_worker_linger_ms) before they end.
  EXPECT_TRUE(Eventually([&] { return testing::CountEntries(proc + "/task") == idle_threads; }));
  EXPECT_EQ(testing::CountEntries(proc + "/fd"), descriptors);
}

}  // namespace
}  // namespace norvex
