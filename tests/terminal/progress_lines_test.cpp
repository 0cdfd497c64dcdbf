// The terminal's progress lines: their texts, and how often they come.

#include "terminal/progress_lines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace norvex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr ProgressPhase kDownload = ProgressPhase::Download;
constexpr ProgressPhase kInstall = ProgressPhase::Install;

TEST(ProgressLine, SaysCountsWhereTheyAreKnownElseThePercent) {
  EXPECT_EQ(terminal::ProgressLine({kInstall, 12, 30, 40, "acl"}),
            "Installing packages: 12 of 30 set up (40 %)");
  EXPECT_EQ(terminal::ProgressLine({kDownload, 3, 30, 10, "acl.rpm"}),
            "Downloading packages: 3 of 30 (10 %)");
  EXPECT_EQ(terminal::ProgressLine({kInstall, {}, {}, 40, "postgresql-15"}),
            "Installing packages: 40 % (postgresql-15)");
  EXPECT_EQ(terminal::ProgressLine({kDownload, {}, {}, 40, ""}), "Downloading packages: 40 %");
}

// One line when a phase starts, then one per step of 10 %, or after the interval when
// the progress moved; never more.
TEST(ProgressLinePacer, AtMostOneLinePerStepOrInterval) {
  terminal::ProgressLinePacer pacer({10, 15s});
  const Clock::time_point start{};
  std::vector<std::string> lines;
  const auto take = [&](PackageProgress progress, Clock::duration at) {
    if (auto line = pacer.Take(progress, start + at)) lines.push_back(*line);
  };
  take({kDownload, {}, {}, 0, ""}, 0s);
  take({kDownload, {}, {}, 5, ""}, 1s);     // same step, within the interval
  take({kDownload, {}, {}, 100, ""}, 2s);
  take({kInstall, 1, 30, 3, "a"}, 3s);      // a new phase
  take({kInstall, 2, 30, 6, "b"}, 4s);
  take({kInstall, 3, 30, 10, "c"}, 5s);     // next step
  take({kInstall, 4, 30, 13, "d"}, 19s);    // within the interval since the last line
  take({kInstall, 4, 30, 13, "d"}, 25s);    // after it, moved since the last line
  take({kInstall, 5, 30, 16, "e"}, 26s);    // within the interval again
  take({kInstall, 5, 30, 16, "e"}, 45s);    // after it, moved since the last line
  take({kInstall, 5, 30, 16, "e"}, 70s);    // after it, but nothing moved
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Downloading packages: 0 %", "Downloading packages: 100 %",
                       "Installing packages: 1 of 30 set up (3 %)",
                       "Installing packages: 3 of 30 set up (10 %)",
                       "Installing packages: 4 of 30 set up (13 %)",
                       "Installing packages: 5 of 30 set up (16 %)"}));
}

}  // namespace
}  // namespace norvex
