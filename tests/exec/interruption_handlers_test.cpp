// Which signals the program takes as an interruption: those the caller left to it, not one
// it was started with ignored (nohup, a shell's background job).

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "exec/interruption.h"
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

}  // namespace
}  // namespace norvex
