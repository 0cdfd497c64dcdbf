// At most one line of each kind of connection failure per interval: the report on its own,
// and the real server under a flood of connections that reset at once.

#include "http/failure_report.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "http/echo_server_fixture.h"

namespace norvex {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

struct Written {
  std::vector<std::string> lines;
  FailureReport::Write Sink() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

TEST(FailureReport, FirstLineOfAnIntervalAsItIsTheRestCountedOnce) {
  Written written;
  {
    FailureReport report(200ms, written.Sink());
    for (int i = 0; i < 5321; ++i) {
      report.Add(ConnectionFailure::Failed, "HTTP request failed: reset " + std::to_string(i));
    }
    report.Add(ConnectionFailure::Refused, "Failed to send HTTP 503 response: gone");
    report.WriteDue();  // the interval is not over yet
    EXPECT_EQ(written.lines.size(), 2u);
    EXPECT_GE(report.MsUntilDue(), 0);
    std::this_thread::sleep_for(250ms);
    report.WriteDue();
    EXPECT_EQ(report.MsUntilDue(), -1);
    report.Add(ConnectionFailure::Refused, "Failed to send HTTP 503 response: again");
    report.Add(ConnectionFailure::Refused, "Failed to send HTTP 503 response: and again");
  }
  EXPECT_THAT(written.lines,
              ElementsAre("HTTP request failed: reset 0\n",
                          "Failed to send HTTP 503 response: gone\n",
                          "HTTP: 5,320 more connections failed in the last 0.2 s (the last: "
                          "HTTP request failed: reset 5320)\n",
                          "Failed to send HTTP 503 response: again\n",
                          "HTTP: 1 more connection could not be refused in the last 0.2 s (the "
                          "last: Failed to send HTTP 503 response: and again)\n"));
}

TEST(FailureReport, GroupedCount) {
  EXPECT_EQ(GroupedCount(0), "0");
  EXPECT_EQ(GroupedCount(999), "999");
  EXPECT_EQ(GroupedCount(1000), "1,000");
  EXPECT_EQ(GroupedCount(146358), "146,358");
  EXPECT_EQ(GroupedCount(1234567), "1,234,567");
}

// Connects and resets at once (no TIME_WAIT left behind), as a token-less flood does.
void ConnectAndReset(int port) {
  const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(fd.Valid());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
  const linger reset{1, 0};
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

// 100,000 connections that fail: the server's standard error gets a few lines, which
// count them.
TEST(FailureReportServer, AFloodOfFailedConnectionsWritesAFewLines) {
  constexpr int kConnections = 100000;
  constexpr int kClients = 4;
  constexpr int kIntervalMs = 2000;
  // A deep backlog, so that the clients' handshakes are not dropped and retried while the
  // server accepts.
  testing::EchoServer server("127.0.0.1", {"listen_backlog=4096",
                                           "failure_report_interval_ms=" + std::to_string(kIntervalMs)});
  const auto start = std::chrono::steady_clock::now();  // ~2 s on an idle machine
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      for (int i = 0; i < kConnections / kClients; ++i) ConnectAndReset(server.port());
    });
  }
  for (std::thread& client : clients) client.join();
  const auto intervals = (std::chrono::steady_clock::now() - start) / std::chrono::milliseconds(kIntervalMs);
  // The last interval's count is written once it is over.
  std::this_thread::sleep_for(std::chrono::milliseconds(kIntervalMs + kIntervalMs / 2));
  const std::string log = server.Log();
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(log.substr(at, end - at));
  }
  // At most a first line and a count per kind and interval.
  EXPECT_LE(lines.size(), static_cast<std::size_t>(2 * 2 * (intervals + 2))) << log;
  std::uint64_t counted = 0;
  const std::regex count_line(R"(HTTP: ([0-9,]+) more connections? failed in the last 2 s .*)");
  for (const std::string& line : lines) {
    std::smatch match;
    if (std::regex_match(line, match, count_line)) {
      std::string digits = match[1];
      std::erase(digits, ',');
      counted += std::stoull(digits);
    }
  }
  // Nearly all of them were counted rather than written (the kernel may have dropped a
  // few before the server accepted them).
  EXPECT_GT(counted, static_cast<std::uint64_t>(kConnections * 9 / 10)) << log;
}

}  // namespace
}  // namespace norvex
