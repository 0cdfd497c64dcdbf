#include "session/progress_throttle.h"

#include <utility>

namespace norvex {

namespace {

constexpr int kFullPercent = 100;

}  // namespace

std::vector<PackageProgress> ProgressThrottle::Take(const PackageProgress& progress,
                                                    std::chrono::steady_clock::time_point now) {
  std::vector<PackageProgress> send;
  const bool new_phase = held_ && held_->phase != progress.phase;
  if (new_phase) send.push_back(*std::exchange(held_, std::nullopt));  // its phase's last
  const bool due = !last_sent_ || now - *last_sent_ >= interval_;
  if (new_phase || due || progress.percent == kFullPercent) {
    send.push_back(progress);
    held_.reset();
    last_sent_ = now;
  } else {
    held_ = progress;
  }
  return send;
}

std::optional<PackageProgress> ProgressThrottle::Flush() { return std::exchange(held_, std::nullopt); }

}  // namespace norvex
