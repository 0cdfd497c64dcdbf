#pragma once
// Waiting for a socket with an absolute deadline on the monotonic clock.

#include <poll.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace norvex {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// now + timeout_ms, or no deadline when timeout_ms is 0 or less.
Deadline DeadlineAfter(int timeout_ms);

// The earlier of two deadlines (none counts as later than any time).
Deadline EarlierOf(Deadline a, Deadline b);

bool HasPassed(Deadline deadline);

// Returns once `event` (POLLIN or POLLOUT) is ready on fd. Throws
// "HTTP: timeout while waiting to <label>" or "HTTP: socket error while waiting to <label>".
void WaitForSocket(int fd, short event, Deadline deadline, std::string_view label);

// Like WaitForSocket for POLLIN, but returns false instead of throwing when the deadline
// passes first.
bool WaitUntilReadable(int fd, Deadline deadline, std::string_view label);

}  // namespace norvex
