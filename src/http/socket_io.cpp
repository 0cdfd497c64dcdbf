/*
 * Waits for one socket event with poll, measured against a fixed end time instead of a duration.
 * Callers make the deadline once with DeadlineAfter and pass it to several waits, which then share
 * one time budget. Both public waits run the same loop and differ only in whether a timeout throws
 * or returns false.
 */
#include "http/socket_io.h"

#include <cerrno>
#include <stdexcept>

namespace norvex {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline for poll: -1 without one, 0 when less than 1 ms.
int PollTimeout(Deadline deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
  // With 0, poll still reports an event that is already ready, so a passed deadline alone does not
  // fail a wait.
  if (left.count() <= 0) return 0;
  return static_cast<int>(left.count());
}

[[noreturn]] void ThrowSocketError(std::string_view label) {
  throw std::runtime_error("HTTP: socket error while waiting to " + std::string(label));
}

// True when the event is ready, false when the deadline passed first.
bool Wait(int fd, short event, Deadline deadline, std::string_view label) {
  if (event != POLLIN && event != POLLOUT) {
    throw std::runtime_error("HTTP: unsupported wait event");
  }
  for (;;) {
    pollfd entry{fd, event, 0};
    int result = ::poll(&entry, 1, PollTimeout(deadline));
    if (result == 0) return false;
    if (result < 0) {
      // The next round computes the timeout afresh, so signals do not prolong the wait.
      if (errno == EINTR) continue;
      ThrowSocketError(label);
    }
    // Tested before the error bits, because a peer that hung up may have left data that can still
    // be read.
    if (entry.revents & event) return true;
    if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) ThrowSocketError(label);
  }
}

}  // namespace

Deadline DeadlineAfter(int timeout_ms) {
  if (timeout_ms <= 0) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

Deadline EarlierOf(Deadline a, Deadline b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

bool HasPassed(Deadline deadline) { return deadline && Clock::now() >= *deadline; }

void WaitForSocket(int fd, short event, Deadline deadline, std::string_view label) {
  if (!Wait(fd, event, deadline, label)) {
    throw std::runtime_error("HTTP: timeout while waiting to " + std::string(label));
  }
}

bool WaitUntilReadable(int fd, Deadline deadline, std::string_view label) {
  return Wait(fd, POLLIN, deadline, label);
}

}  // namespace norvex
