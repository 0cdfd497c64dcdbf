#pragma once
// How often a step's progress goes to the browser: at most once per interval, except that
// the last progress of a phase and the one at 100 % always go. Progress and times in, the
// progress to send out; nothing is sent here.

#include <chrono>
#include <optional>
#include <vector>

#include "setup/package_progress.h"

namespace norvex {

inline constexpr std::chrono::milliseconds kProgressEventInterval{250};  // 4 a second

class ProgressThrottle {
 public:
  explicit ProgressThrottle(std::chrono::steady_clock::duration interval = kProgressEventInterval)
      : interval_(interval) {}

  // What to send now for progress read at now; what is held back is sent with the next
  // call that sends, or by Flush, unless newer progress of its phase replaced it.
  std::vector<PackageProgress> Take(const PackageProgress& progress,
                                    std::chrono::steady_clock::time_point now);
  // The progress held back, at the end of the command.
  std::optional<PackageProgress> Flush();

 private:
  std::chrono::steady_clock::duration interval_;
  std::optional<std::chrono::steady_clock::time_point> last_sent_;
  std::optional<PackageProgress> held_;
};

}  // namespace norvex
