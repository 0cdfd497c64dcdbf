#pragma once
// The server's lines about connections that failed or could not even be refused, on
// standard error: at most one line of each kind per interval, so that a flood of
// connections cannot flood the terminal where the administrator may be typing.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace norvex {

// How often each kind of line may be written at most.
inline constexpr int kFailureReportIntervalMs = 10000;

enum class ConnectionFailure {
  Failed,   // a request that failed ("HTTP request failed: ...")
  Refused,  // a 503 refusal that could not be sent
};

class FailureReport {
 public:
  using Clock = std::chrono::steady_clock;
  using Write = std::function<void(const std::string& line)>;

  // write: one whole line with its newline; standard error by default. An interval of 0
  // writes every line.
  explicit FailureReport(std::chrono::milliseconds interval, Write write = {});
  FailureReport(const FailureReport&) = delete;
  FailureReport& operator=(const FailureReport&) = delete;
  // What is still counted is written.
  ~FailureReport();

  // The first line of a kind in an interval is written as it is; the others of that
  // interval are counted, and once it is over one line says how many there were:
  // "HTTP: 5,321 more connections failed in the last 10 s (the last: <line>)". Thread-safe.
  void Add(ConnectionFailure kind, std::string_view line);

  // Writes the count of every interval that is over. Thread-safe.
  void WriteDue();
  // How long until the next count is due, for the caller's wait: -1 when none is.
  int MsUntilDue() const;
  // Readable once a line was counted since the last WriteDue, so that a wait begun before
  // there was a count to write is woken to take its time from MsUntilDue.
  int WakeFd() const { return wake_.Get(); }

 private:
  struct Interval {
    Clock::time_point end{};
    std::uint64_t more = 0;  // lines counted, not written
    std::string last;
  };

  // With the lock held.
  void WriteCount(ConnectionFailure kind, Interval& interval);

  const std::chrono::milliseconds interval_;
  const Write write_;
  const UniqueFd wake_;  // an eventfd
  mutable std::mutex mutex_;
  std::array<Interval, 2> intervals_;
};

// 5321 -> "5,321".
std::string GroupedCount(std::uint64_t count);

}  // namespace norvex
