// Which signals the program takes as an interruption: those the caller left to it, not one
// it was started with ignored (nohup, a shell's background job).

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Started with standard input closed, the program keeps the signal pipe off descriptor 0,
// where a prompt would read it as the user's answer.
TEST(InterruptionHandlers, TheSignalPipeStaysOffTheStandardDescriptors) {
  ChildProcess child([] { ::close(STDIN_FILENO); }, [] {
    InstallInterruptionHandlers();
    const int fd = InterruptionFd();
    return fd > STDERR_FILENO ? std::string("above them") : "at " + std::to_string(fd);
  });
  EXPECT_EQ(child.Result(), "above them");
}

// A child forked without exec ends by a signal sent to it alone, and the program is not
// told of a signal it never got.
TEST(InterruptionHandlers, AForkedChildEndsByItsSignalWithoutWakingTheProgram) {
  ChildProcess child([] {}, [] {
    InstallInterruptionHandlers();
    const pid_t forked = ::fork();
    if (forked == 0) {
      for (;;) ::pause();
    }
    ::kill(forked, SIGTERM);
    int status = 0;
    ::waitpid(forked, &status, 0);
    pollfd wake{InterruptionFd(), POLLIN, 0};
    const bool woken = ::poll(&wake, 1, 0) > 0;
    const bool ended = WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
    return std::string(ended ? "child ended" : "child ran on") + ", signal " +
           std::to_string(InterruptionSignal()) + (woken ? ", woken" : ", not woken");
  });
  EXPECT_EQ(child.Result(), "child ended, signal 0, not woken");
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
