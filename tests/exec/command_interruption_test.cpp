// The runner once a signal was caught. The handlers and the caught signal belong to the
// whole process and stay, so every case runs in a process of its own (a death test) that
// installs them, raises the signal at its moment, and exits 0 when everything held, or 1
// after saying on standard error what did not.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "exec/exec_test_support.h"
#include "exec/interruption.h"
#include "exec/process_runner.h"

namespace norvex {
namespace {

using testing::NoChildLeft;
using testing::TempDir;

constexpr const char* kShell = "/bin/sh";
// Only bounds the wait for a process that should already have been killed.
constexpr auto kKilledProcessWait = std::chrono::seconds(10);
constexpr auto kPollStep = std::chrono::milliseconds(10);

// Every tool is the shell, so that a command can pose as a package manager too.
std::optional<std::string> AnyToolIsTheShell(SetupTool) { return kShell; }

SetupCommand Script(SetupTool tool, const std::string& script) {
  return SetupCommand{tool, {"-c", script, "norvex-setup"}, {}};
}

// Raises the signal in this process when the command prints the trigger line, as a
// terminal's Ctrl-C or a kill would while it runs; collects every line.
OutputCallback RaiseOn(std::vector<std::string>& lines, std::string trigger, int signal) {
  return [&lines, trigger = std::move(trigger), signal](std::string_view line, std::string_view) {
    lines.emplace_back(line);
    if (line == trigger) ::raise(signal);
  };
}

class Checks {
 public:
  void Expect(bool holds, const std::string& what) {
    if (!holds) failures_ += what + "\n";
  }
  [[noreturn]] void Exit() {
    std::cerr << failures_;
    std::exit(failures_.empty() ? 0 : 1);
  }

 private:
  std::string failures_;
};

// The signal a RunCommandImpl call ended with through InterruptedError, or 0.
int InterruptedBy(const SetupCommand& command, OutputCallback output) {
  try {
    RunCommandImpl(command, nullptr, std::move(output), AnyToolIsTheShell);
  } catch (const InterruptedError& interrupted) {
    return interrupted.signal();
  }
  return 0;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Waits (bounded) for an orphan this process has adopted as its subreaper; true when it
// was killed by SIGKILL.
bool AdoptedOrphanWasKilled(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kKilledProcessWait;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The death tests fork from the test (gtest's "fast" style): the paths a case is given
// are the same on both sides.
using CommandInterruptionTest = ::testing::Test;

// The command is passed the signal, ends by itself, and is reaped; its last words arrive.
void SignalPassedToTheCommand(int signal) {
  Checks checks;
  InstallInterruptionHandlers();
  std::vector<std::string> lines;
  const SetupCommand command = Script(
      SetupTool::Sh, "trap 'echo passed; exit 3' INT TERM HUP; echo ready; "
                     "while :; do sleep 0.01; done");
  const int caught = InterruptedBy(command, RaiseOn(lines, "ready", signal));
  checks.Expect(caught == signal, "ended with signal " + std::to_string(caught));
  checks.Expect(Contains(lines, "passed"), "the command did not get the signal");
  checks.Expect(NoChildLeft(), "a child was left");
  checks.Exit();
}

TEST_F(CommandInterruptionTest, EachSignalIsPassedToTheCommandWhichIsReaped) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(SignalName(signal));
    EXPECT_EXIT(SignalPassedToTheCommand(signal), ::testing::ExitedWithCode(0), "");
  }
}

// A command that closed its output and goes on is still passed the signal: the runner
// does not just wait for it. (It signals this process itself once its output is closed,
// and would end by itself after a few seconds if the signal never reached it.)
void SignalPassedAfterTheOutputEnded(const std::filesystem::path& witness) {
  Checks checks;
  InstallInterruptionHandlers();
  const SetupCommand command = Script(
      SetupTool::Sh, "exec >/dev/null 2>&1; trap 'touch \"$1\"; exit 3' INT; sleep 0.2; "
                     "kill -INT $PPID; i=0; while [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done");
  SetupCommand with_witness = command;
  with_witness.args.push_back(witness.string());
  const int caught = InterruptedBy(with_witness, nullptr);
  checks.Expect(caught == SIGINT, "ended with signal " + std::to_string(caught));
  checks.Expect(std::filesystem::exists(witness), "the command did not get the signal");
  checks.Expect(NoChildLeft(), "a child was left");
  checks.Exit();
}

TEST_F(CommandInterruptionTest, ACommandWhoseOutputEndedIsStillPassedTheSignal) {
  const TempDir dir;
  EXPECT_EXIT(SignalPassedAfterTheOutputEnded(dir.path() / "passed"),
              ::testing::ExitedWithCode(0), "");
}

// A process the command left behind, which ignores the signal, is killed with the group
// once the command has ended.
void BackgroundProcessIsKilled() {
  Checks checks;
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);  // the orphan comes back to this process
  InstallInterruptionHandlers();
  // The signal comes once the background process ignores it and its process id is known;
  // the two lines come in either order.
  const SetupCommand command = Script(
      SetupTool::Sh, "(trap '' INT; echo ignoring; exec sleep 1000) & echo \"pid $!\"; wait");
  pid_t background = 0;
  bool ignoring = false;
  OutputCallback raise_when_ready = [&](std::string_view line, std::string_view) {
    const bool was_ready = background != 0 && ignoring;
    if (line.starts_with("pid ")) background = std::stoi(std::string(line.substr(4)));
    if (line == "ignoring") ignoring = true;
    if (!was_ready && background != 0 && ignoring) ::raise(SIGINT);  // once: a second would end it
  };
  const int caught = InterruptedBy(command, std::move(raise_when_ready));
  checks.Expect(caught == SIGINT, "ended with signal " + std::to_string(caught));
  checks.Expect(background != 0 && AdoptedOrphanWasKilled(background),
                "the background process was not killed");
  checks.Expect(NoChildLeft(), "a child was left");
  checks.Exit();
}

TEST_F(CommandInterruptionTest, WhatTheCommandLeftRunningIsKilled) {
  EXPECT_EXIT(BackgroundProcessIsKilled(), ::testing::ExitedWithCode(0), "");
}

// Once a signal was caught, no command starts.
void NothingStartsAfterTheSignal(const std::filesystem::path& witness) {
  Checks checks;
  InstallInterruptionHandlers();
  ::raise(SIGTERM);
  const int caught =
      InterruptedBy(Script(SetupTool::Sh, "touch '" + witness.string() + "'"), nullptr);
  checks.Expect(caught == SIGTERM, "ended with signal " + std::to_string(caught));
  checks.Expect(!std::filesystem::exists(witness), "the command ran");
  checks.Exit();
}

TEST_F(CommandInterruptionTest, NoCommandStartsOnceASignalWasCaught) {
  const TempDir dir;
  EXPECT_EXIT(NothingStartsAfterTheSignal(dir.path() / "ran"), ::testing::ExitedWithCode(0), "");
}

// A second signal while a package manager winds down ends the process at once with
// 128 + the signal: the package manager is killed and reaped, and the message names the
// repair.
[[noreturn]] void SecondSignalEndsAtOnce(const std::filesystem::path& pid_file) {
  InstallInterruptionHandlers();
  std::vector<std::string> lines;
  const SetupCommand command =
      Script(SetupTool::AptGet, "echo $$ >'" + pid_file.string() +
                                    "'; trap 'echo first' INT; echo ready; "
                                    "while :; do sleep 0.01; done");
  OutputCallback raise_twice = [&lines](std::string_view line, std::string_view) {
    lines.emplace_back(line);
    if (line == "ready" || line == "first") ::raise(SIGINT);
  };
  InterruptedBy(command, std::move(raise_twice));
  std::cerr << "the second signal did not end the process\n";
  std::exit(1);
}

TEST_F(CommandInterruptionTest, SecondSignalKillsThePackageManagerAndEndsAtOnce) {
  const TempDir dir;
  const std::filesystem::path pid_file = dir.path() / "pid";
  EXPECT_EXIT(SecondSignalEndsAtOnce(pid_file), ::testing::ExitedWithCode(128 + SIGINT),
              "^\nSetup interrupted by SIGINT\\.\nThe package manager was interrupted\\. "
              "Repair its state with \"dpkg --configure -a\" before running norvex-setup "
              "again\\.\n$");
  std::ifstream pid_text(pid_file);
  pid_t pid = 0;
  ASSERT_TRUE(pid_text >> pid);
  // Reaped by the ended process, so gone altogether; a survivor would still run.
  EXPECT_NE(::kill(pid, 0), 0) << "the package manager outlived the process";
}

// A package manager passed the signal: the line saying that it is waited for comes at once,
// on standard error, before anything it prints while it winds down.
void PackageManagerIsWaitedForVisibly() {
  Checks checks;
  InstallInterruptionHandlers();
  std::vector<std::string> lines;
  std::vector<std::string> streams;
  const SetupCommand command =
      Script(SetupTool::AptGet, "trap 'sleep 0.3; echo finished; exit 1' INT; echo ready; "
                                "while :; do sleep 0.01; done");
  OutputCallback output = [&](std::string_view line, std::string_view stream) {
    lines.emplace_back(line);
    streams.emplace_back(stream);
    if (line == "ready") ::raise(SIGINT);
  };
  const int caught = InterruptedBy(command, std::move(output));
  checks.Expect(caught == SIGINT, "ended with signal " + std::to_string(caught));
  const std::vector<std::string> expected{
      "ready",
      "Received SIGINT. Waiting for apt-get to finish safely and release the package lock (at "
      "most 60 seconds)…",
      "finished"};
  checks.Expect(lines == expected, "lines: " + std::to_string(lines.size()));
  checks.Expect(streams.size() == 3 && streams[1] == "stderr", "the notice is not on stderr");
  checks.Exit();
}

TEST_F(CommandInterruptionTest, APackageManagerIsSaidToBeWaitedForAtOnce) {
  EXPECT_EXIT(PackageManagerIsWaitedForVisibly(), ::testing::ExitedWithCode(0), "");
}

// A command over its time limit is passed SIGTERM, then fails naming itself and the limit.
TEST(CommandTimeLimit, ACommandOverItsLimitIsStoppedAndFails) {
  SetupCommand command = Script(SetupTool::Sh, "trap 'echo stopped; exit 1' TERM; echo started; "
                                               "while :; do sleep 0.05; done");
  command.description = "stand-in helper";
  command.time_limit = std::chrono::seconds(1);
  std::vector<std::string> lines;
  const auto start = std::chrono::steady_clock::now();
  try {
    RunCommandImpl(command, nullptr,
                   [&lines](std::string_view line, std::string_view) { lines.emplace_back(line); },
                   AnyToolIsTheShell);
    ADD_FAILURE() << "the command was not stopped";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "stand-in helper did not finish within 1 seconds and was stopped.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, kKilledProcessWait);
  // The shell's own "Terminated" for its sleep (on standard error) may come in between.
  EXPECT_TRUE(Contains(lines, "started"));
  EXPECT_TRUE(Contains(lines, "stopped")) << "the command was not passed SIGTERM";
  EXPECT_TRUE(NoChildLeft());

  command.args[1] = "echo quick";
  EXPECT_EQ(RunCommandImpl(command, nullptr, {}, AnyToolIsTheShell), 0);
}

}  // namespace
}  // namespace norvex
