// A child that is gone before the runner writes its standard input. Whether the child or
// the runner gets there first is normally up to the scheduler, so this executable holds
// the runner back: the runner asks for the pending signals right before it writes, and
// while a test arms it, that request first waits until the child has exited (without
// reaping it, which stays the runner's job). The write then meets a pipe without reader.

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "exec/process_runner.h"

namespace {

std::atomic<bool> wait_for_child_exit{false};

}  // namespace

extern "C" int sigpending(sigset_t* set) noexcept {
  using SigpendingFunction = int (*)(sigset_t*);
  static const auto real_sigpending =
      reinterpret_cast<SigpendingFunction>(::dlsym(RTLD_NEXT, "sigpending"));
  if (wait_for_child_exit.exchange(false)) {
    siginfo_t info{};
    while (::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
  }
  return real_sigpending(set);
}

namespace norvex {
namespace {

using testing::CollectInto;
using testing::Line;
using testing::NoChildLeft;
using testing::OpenDescriptorCount;

ToolResolver ShellOnly() {
  return [](SetupTool tool) -> std::optional<std::string> {
    if (tool == SetupTool::Sh) return std::string("/bin/sh");
    return std::nullopt;
  };
}

bool SigpipePendingOrBlocked() {
  sigset_t pending;
  sigset_t mask;
  EXPECT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &mask), 0);
  return sigismember(&pending, SIGPIPE) == 1 || sigismember(&mask, SIGPIPE) == 1;
}

// A child that failed ends the command with its own status, as if the write had come
// first; one that succeeded without its input leaves the runner's error.
struct GoneChildCase {
  std::string name;
  std::string script;
  int exit_code;
  std::string message;  // empty: the command returns exit_code
};

void PrintTo(const GoneChildCase& c, std::ostream* os) { *os << c.name; }

class StdinBrokenPipeTest : public ::testing::TestWithParam<GoneChildCase> {};

TEST_P(StdinBrokenPipeTest, EndsAsTheChildEnded) {
  const GoneChildCase& c = GetParam();
  const std::size_t descriptors_before = OpenDescriptorCount();
  const std::string input = "secret input\n";
  std::vector<Line> lines;
  wait_for_child_exit = true;
  try {
    const int exit_code = RunCommandImpl(ShCommand({"-c", c.script, "norvex-setup"}), &input,
                                         CollectInto(lines), ShellOnly());
    EXPECT_EQ(c.message, "") << "expected the write to fail";
    EXPECT_EQ(exit_code, c.exit_code);
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(), c.message);
  }
  EXPECT_FALSE(wait_for_child_exit) << "the runner never asked for pending signals";
  // What the child wrote before it ended is still delivered.
  EXPECT_EQ(lines, (std::vector<Line>{{"bye", "stdout"}}));
  // The broken pipe raised no signal that is left over, and the mask is as before.
  EXPECT_FALSE(SigpipePendingOrBlocked());
  EXPECT_EQ(OpenDescriptorCount(), descriptors_before);
  EXPECT_TRUE(NoChildLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StdinBrokenPipeTest,
    ::testing::Values(
        GoneChildCase{"Failed", "echo bye; exit 7", 7, ""},
        GoneChildCase{"ToolMissing", "echo bye; exit 127", 127, ""},
        GoneChildCase{"Killed", "echo bye; kill -KILL $$", 1, ""},
        GoneChildCase{"SucceededWithoutItsInput", "echo bye", 0,
                      "write stdin: Broken pipe (command exit status 0)"}),
    [](const ::testing::TestParamInfo<GoneChildCase>& info) { return info.param.name; });

}  // namespace
}  // namespace norvex
