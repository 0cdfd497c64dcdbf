#pragma once
// The terminal's progress lines during a package installation: one when a phase starts,
// then at most one per percent step or per interval, whichever comes first. Progress in,
// text out; nothing is printed here.

#include <chrono>
#include <optional>
#include <string>

#include "setup/package_progress.h"

namespace norvex::terminal {

inline constexpr int kProgressPercentStep = 10;
inline constexpr std::chrono::seconds kProgressLineInterval{15};

struct ProgressLineSettings {
  int percent_step = kProgressPercentStep;
  std::chrono::steady_clock::duration interval = kProgressLineInterval;
};

// "Installing packages: 12 of 30 set up (40 %)", "Downloading packages: 3 of 30 (10 %)",
// "Installing packages: 40 % (postgresql-15)", "Downloading packages: 40 %".
std::string ProgressLine(const PackageProgress& progress);

class ProgressLinePacer {
 public:
  explicit ProgressLinePacer(ProgressLineSettings settings = {}) : settings_(settings) {}

  // The line to print for progress read at now, or none yet.
  std::optional<std::string> Take(const PackageProgress& progress,
                                  std::chrono::steady_clock::time_point now);

 private:
  ProgressLineSettings settings_;
  std::optional<PackageProgress> last_shown_;
  std::chrono::steady_clock::time_point last_time_{};
};

}  // namespace norvex::terminal
