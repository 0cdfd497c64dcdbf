// Deadlines of request reading and response writing, on socket pairs whose other end
// the test controls, and the loopback classification of peer addresses.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "base/unique_fd.h"
#include "http/http_request.h"
#include "http/http_response.h"
#include "http/http_server.h"

namespace norvex {
namespace {

constexpr int kShortDeadlineMs = 300;
constexpr int kTrickleIntervalMs = 50;

struct SocketPair {
  UniqueFd server, client;
  SocketPair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
      throw std::runtime_error("socketpair");
    }
    server.Reset(fds[0]);
    client.Reset(fds[1]);
  }
};

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

TEST(HttpRequestDeadline, CoversTheWholeRequestNotEachRead) {
  SocketPair pair;
  std::atomic<bool> stop{false};
  // One byte at a time, never a complete head: each byte would reset a per-read timer.
  std::thread trickle([&] {
    while (!stop) {
      if (send(pair.client.Get(), "a", 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(kTrickleIntervalMs));
    }
  });
  std::string error = ErrorOf([&] {
    ReadHttpRequest(pair.server.Get(), kShortDeadlineMs, kRequestHeadLimit, kRequestBodyLimit);
  });
  stop = true;
  trickle.join();
  EXPECT_EQ(error, "HTTP: timeout while waiting to read HTTP request");
}

TEST(HttpRequestDeadline, AnIncompleteBodyTimesOutWithItsLabel) {
  SocketPair pair;
  std::string request = "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345";
  send(pair.client.Get(), request.data(), request.size(), MSG_NOSIGNAL);
  EXPECT_EQ(ErrorOf([&] {
              ReadHttpRequest(pair.server.Get(), kShortDeadlineMs, kRequestHeadLimit,
                              kRequestBodyLimit);
            }),
            "HTTP: timeout while waiting to read HTTP request body");
}

TEST(HttpRequestRead, SplitsBodyAndLeftoverAcrossReads) {
  SocketPair pair;
  std::string request = "POST / HTTP/1.1\r\nContent-Length: 3000\r\n\r\n" +
                        std::string(3000, 'b') + "after";
  send(pair.client.Get(), request.data(), request.size(), MSG_NOSIGNAL);
  HttpRequest read = ReadHttpRequest(pair.server.Get(), kRequestTimeoutMs, kRequestHeadLimit,
                                     kRequestBodyLimit);
  EXPECT_EQ(read.body, std::string(3000, 'b'));
  EXPECT_EQ(read.rest, "after");
}

TEST(HttpResponseDeadline, APeerThatNeverReadsCannotHoldTheWriter) {
  SocketPair pair;
  int small = 4096;
  setsockopt(pair.server.Get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(pair.client.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  // Far more than both socket buffers hold, so the writer must wait for the reader.
  std::string body(8 * 1024 * 1024, 'x');
  EXPECT_EQ(ErrorOf([&] {
              WriteHttpResponse(pair.server.Get(), kShortDeadlineMs, "HTTP/1.1 200 OK", body, {});
            }),
            "HTTP: timeout while waiting to write HTTP response");
}

TEST(HttpResponseWrite, AClosedPeerIsASendFailure) {
  SocketPair pair;
  pair.client.Reset();
  EXPECT_EQ(ErrorOf([&] {
              WriteHttpResponse(pair.server.Get(), kShortDeadlineMs, "HTTP/1.1 200 OK", "x", {});
            }),
            "HTTP: send failed");
}

sockaddr_storage Ipv4Peer(const char* text) {
  sockaddr_storage storage{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
  v4.sin_family = AF_INET;
  inet_pton(AF_INET, text, &v4.sin_addr);
  return storage;
}

sockaddr_storage Ipv6Peer(const char* text) {
  sockaddr_storage storage{};
  auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
  v6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, text, &v6.sin6_addr);
  return storage;
}

TEST(PeerClassification, LoopbackAddresses) {
  struct Case {
    sockaddr_storage peer;
    bool loopback;
    const char* shown;
  };
  sockaddr_storage unix_peer{};
  unix_peer.ss_family = AF_UNIX;
  const Case cases[] = {
      {Ipv4Peer("127.0.0.1"), true, "127.0.0.1"},
      {Ipv4Peer("127.255.3.4"), true, "127.255.3.4"},
      {Ipv4Peer("10.0.0.1"), false, "10.0.0.1"},
      {Ipv4Peer("128.0.0.1"), false, "128.0.0.1"},
      {Ipv6Peer("::1"), true, "::1"},
      {Ipv6Peer("::2"), false, "::2"},
      {Ipv6Peer("::"), false, "::"},
      {Ipv6Peer("::ffff:127.0.0.1"), true, "::ffff:127.0.0.1"},
      {Ipv6Peer("::ffff:127.9.9.9"), true, "::ffff:127.9.9.9"},
      {Ipv6Peer("::ffff:10.0.0.1"), false, "::ffff:10.0.0.1"},
      {Ipv6Peer("::127.0.0.1"), false, "::127.0.0.1 (IPv4-compatible, not mapped)"},
      {Ipv6Peer("fe80::1"), false, "fe80::1"},
      {unix_peer, false, "AF_UNIX"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLoopbackPeer(c.peer), c.loopback) << c.shown;
}

}  // namespace
}  // namespace norvex
