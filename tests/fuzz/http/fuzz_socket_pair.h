#pragma once
// A connected pair of stream sockets for feeding fuzz input to the socket readers.

#include <sys/socket.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace norvex::fuzz {

// Aborts, so libFuzzer records the input, when an invariant does not hold.
inline void Require(bool holds) {
  if (!holds) std::abort();
}

struct SocketPair {
  UniqueFd server;  // the side the code under test reads and writes
  UniqueFd client;  // the side the fuzz input comes from

  SocketPair() {
    int fds[2];
    Require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    server.Reset(fds[0]);
    client.Reset(fds[1]);
  }

  // Sends all of `bytes` from the client side, then ends the client's writing, so the
  // reader sees end of stream instead of waiting for its deadline.
  void SendAndFinish(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t sent = ::send(client.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      Require(sent > 0);
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    ::shutdown(client.Get(), SHUT_WR);
  }

  // Everything the server side writes until it ends its writing.
  std::string ReadClientUntilClosed() {
    std::string received;
    char chunk[4096];
    for (;;) {
      ssize_t got = ::recv(client.Get(), chunk, sizeof chunk, 0);
      if (got <= 0) return received;
      received.append(chunk, static_cast<std::size_t>(got));
    }
  }
};

}  // namespace norvex::fuzz
