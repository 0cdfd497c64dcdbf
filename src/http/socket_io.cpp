#include "http/socket_io.h"

#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

namespace norvex {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline for poll: -1 without one, 0 when less than 1 ms.
int PollTimeout(Deadline deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(left.count());
}

[[noreturn]] void ThrowSocketError(std::string_view label) {
  throw std::runtime_error("HTTP: socket error while waiting to " + std::string(label));
}

}  // namespace

Deadline DeadlineAfter(int timeout_ms) {
  if (timeout_ms <= 0) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

void WaitForSocket(int fd, short event, Deadline deadline, std::string_view label) {
  if (event != POLLIN && event != POLLOUT) {
    throw std::runtime_error("HTTP: unsupported wait event");
  }
  for (;;) {
    pollfd entry{fd, event, 0};
    int result = ::poll(&entry, 1, PollTimeout(deadline));
    if (result == 0) {
      throw std::runtime_error("HTTP: timeout while waiting to " + std::string(label));
    }
    if (result < 0) {
      if (errno == EINTR) continue;
      ThrowSocketError(label);
    }
    if (entry.revents & event) return;
    if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) ThrowSocketError(label);
  }
}

void ReceiveMore(int fd, std::string& buffer, Deadline deadline, std::string_view label) {
  char chunk[kReadChunk];
  for (;;) {
    WaitForSocket(fd, POLLIN, deadline, label);
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got > 0) {
      buffer.append(chunk, static_cast<std::size_t>(got));
      return;
    }
    if (got == 0) throw std::runtime_error("HTTP: connection closed by peer");
    if (errno == EINTR || errno == EAGAIN) continue;
    throw std::runtime_error("HTTP: recv failed");
  }
}

}  // namespace norvex
