/*
 * Pairs each wait from socket_io with a non-blocking recv or send, so a thread blocks only in
 * poll, where the deadline applies. ReadSome and WriteAll report failure by throwing.
 * FinishAndDrain swallows its errors and belongs after the last write, because it shuts down the
 * sending side.
 */
#include "http/socket_stream.h"

#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

namespace norvex {

void SocketStream::Fail(std::string_view what) const {
  throw std::runtime_error(std::string(protocol_) + ": " + std::string(what));
}

void SocketStream::ReadSome(std::string& buffer, Deadline deadline, std::string_view label,
                            std::size_t most) {
  char chunk[kReadChunkSize];
  if (most > sizeof chunk) most = sizeof chunk;
  for (;;) {
    WaitForSocket(fd_, POLLIN, deadline, label);
    ssize_t got = ::recv(fd_, chunk, most, MSG_DONTWAIT);
    if (got > 0) {
      buffer.append(chunk, static_cast<std::size_t>(got));
      return;
    }
    if (got == 0) Fail("connection closed by peer");
    // Readiness can be gone by the time recv runs; EAGAIN then goes back to waiting under the same
    // deadline.
    if (errno == EINTR || errno == EAGAIN) continue;
    Fail("recv failed");
  }
}

void SocketStream::WriteAll(std::string_view bytes, Deadline deadline, std::string_view label) {
  while (!bytes.empty()) {
    // Needed because a wait past its deadline still succeeds while the socket is writable.
    if (HasPassed(deadline)) {
      // The same text as a wait that runs out.
      throw std::runtime_error("HTTP: timeout while waiting to " + std::string(label));
    }
    WaitForSocket(fd_, POLLOUT, deadline, label);
    // Non-blocking, so a peer that stops reading cannot hold the send past the deadline.
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      // send may take only a part: 4 of 10 bytes sent leaves 6 for the next round.
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    Fail("send failed");
  }
}

void SocketStream::FinishAndDrain(int drain_ms) {
  ::shutdown(fd_, SHUT_WR);
  // With drain_ms at 0 or less there is no deadline, and only the peer's close or an error ends
  // the loop.
  Deadline deadline = DeadlineAfter(drain_ms);
  char sink[kReadChunkSize];
  try {
    while (WaitUntilReadable(fd_, deadline, "drain")) {
      ssize_t got = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
      if (got == 0) return;
      if (got < 0 && errno != EINTR && errno != EAGAIN) return;
    }
  } catch (const std::exception&) {
    // A hang-up or socket error while draining: nothing left to protect.
  }
}

}  // namespace norvex
