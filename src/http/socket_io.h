#pragma once
// Waiting for and receiving from a socket with an absolute deadline on the monotonic clock.

#include <poll.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace norvex {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

inline constexpr std::size_t kReadChunk = 1024;

// now + timeout_ms, or no deadline when timeout_ms is 0 or less.
Deadline DeadlineAfter(int timeout_ms);

// Returns once `event` (POLLIN or POLLOUT) is ready on fd. Throws
// "HTTP: timeout while waiting to <label>" or "HTTP: socket error while waiting to <label>".
void WaitForSocket(int fd, short event, Deadline deadline, std::string_view label);

// Appends at least one received byte (at most kReadChunk) to buffer, or throws.
void ReceiveMore(int fd, std::string& buffer, Deadline deadline, std::string_view label);

}  // namespace norvex
