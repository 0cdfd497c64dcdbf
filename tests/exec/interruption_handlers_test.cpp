// Which signals the program takes as an interruption: those the caller left to it, not one
// it was started with ignored (nohup, a shell's background job).

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "exec/interruption.h"
#include "exec/setup_context.h"
#include "terminal/child_harness.h"

namespace norvex {
namespace {

using testing::ChildProcess;

TEST(InterruptionHandlers, ASignalIgnoredAtStartStaysIgnoredAndTheOthersAreCaught) {
  ChildProcess child([] { ::signal(SIGHUP, SIG_IGN); }, [] {
    InstallInterruptionHandlers();
    ::raise(SIGHUP);
    std::string seen = "after SIGHUP " + std::to_string(InterruptionSignal());
    ::raise(SIGTERM);
    return seen + ", after SIGTERM " + SignalName(InterruptionSignal());
  });
  EXPECT_EQ(child.Result(), "after SIGHUP 0, after SIGTERM SIGTERM");
}

// After a signal a dry run previews nothing more either: the run winds down as a real one
// does, without showing commands that would not have run.
TEST(InterruptionHandlers, NoPreviewOnceASignalWasCaught) {
  ChildProcess child([] {}, [] {
    InstallInterruptionHandlers();
    SetupContext setup(true);
    int previews = 0;
    const auto count = [&](const SetupCommand&, bool, bool) { ++previews; };
    setup.RunCommand(SetupCommand{SetupTool::Systemctl, {"daemon-reload"}, {}}, {}, count);
    ::raise(SIGINT);
    try {
      setup.RunCommand(SetupCommand{SetupTool::Systemctl, {"daemon-reload"}, {}}, {}, count);
    } catch (const InterruptedError& interrupted) {
      return std::to_string(previews) + " preview, then " + interrupted.what();
    }
    return std::to_string(previews) + " previews, no interruption";
  });
  EXPECT_EQ(child.Result(), "1 preview, then Setup interrupted by SIGINT.");
}

}  // namespace
}  // namespace norvex
