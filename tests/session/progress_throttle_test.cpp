// At most one progress event per interval, and never the last of a phase or the one at
// 100 % held back.

#include "session/progress_throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace norvex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

PackageProgress Install(int percent) { return {ProgressPhase::Install, {}, {}, percent, ""}; }
PackageProgress Download(int percent) { return {ProgressPhase::Download, {}, {}, percent, ""}; }

TEST(ProgressThrottle, OnePerIntervalWithThePhasesLastAndTheEnd) {
  ProgressThrottle throttle(250ms);
  const Clock::time_point start{};
  std::vector<PackageProgress> sent;
  const auto take = [&](PackageProgress progress, Clock::duration at) {
    for (const PackageProgress& due : throttle.Take(progress, start + at)) sent.push_back(due);
  };
  take(Download(0), 0ms);     // the first goes at once
  take(Download(40), 100ms);  // held back
  take(Download(70), 200ms);  // replaces it
  take(Install(10), 220ms);   // a new phase: the download's last, then this one
  take(Install(20), 300ms);   // held back
  take(Install(30), 480ms);   // due again
  take(Install(40), 500ms);   // held back
  take(Install(100), 510ms);  // the end always goes
  EXPECT_EQ(sent, (std::vector<PackageProgress>{Download(0), Download(70), Install(10),
                                                Install(30), Install(100)}));
  EXPECT_EQ(throttle.Flush(), std::nullopt);
  take(Install(100), 520ms);
  take(Install(100), 530ms);
  take(Download(5), 540ms);  // held back: at the command's end it is flushed
  EXPECT_EQ(throttle.Flush(), Download(5));
}

}  // namespace
}  // namespace norvex
