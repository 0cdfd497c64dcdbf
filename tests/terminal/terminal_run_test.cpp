// The terminal runners and the output callback against real child processes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "exec/setup_context.h"
#include "setup/ops_captured_output.h"
#include "terminal/terminal_run.h"

namespace norvex {
namespace {

using testing::CapturedOutput;

// Runs real sh commands through terminal::Run and terminal::RunWithInput and compares what reaches
// standard output and standard error. RunOnTerminal makes a new SetupContext for each call, real
// or dry, captures both streams around the run and hands back the result with both texts. The
// command's own output is expected on standard output and the failure report on standard error,
// with the listed secrets replaced in both. The last test calls PrintOutputLine directly under the
// same kind of capture.
struct Printed {
  bool ok = false;
  std::string out;
  std::string err;
};

// The pointer, not the text, selects the runner: null means Run, while an empty string would still
// go through RunWithInput.
Printed RunOnTerminal(bool dry_run, const SetupCommand& command,
                      const std::vector<std::string>& redactions, const std::string* input = nullptr) {
  SetupContext setup(dry_run);
  CapturedOutput captured;
  Printed printed;
  printed.ok = input != nullptr ? terminal::RunWithInput(command, *input, setup, redactions)
                                : terminal::Run(command, setup, redactions);
  // Pushes out what the streams still buffer before the captured text is read.
  std::cout.flush();
  std::cerr.flush();
  printed.out = captured.Out();
  printed.err = captured.Err();
  return printed;
}

TEST(TerminalRun, BothStreamsGoToStandardOutputRedacted) {
  const Printed printed = RunOnTerminal(
      false, ShCommand({"-c", "echo 'token s3cret here'; echo 'err s3cret' >&2"}), {"s3cret"});
  EXPECT_TRUE(printed.ok);
  EXPECT_EQ(printed.err, "");
  // The order between two pipes is not fixed; both lines arrive on standard output.
  EXPECT_NE(printed.out.find("token [redacted] here\n"), std::string::npos) << printed.out;
  EXPECT_NE(printed.out.find("err [redacted]\n"), std::string::npos) << printed.out;
  // Together with the two searches this rules out any further output, whichever line came first:
  // 22 and 15 characters make 37.
  EXPECT_EQ(printed.out.size(), std::string("token [redacted] here\nerr [redacted]\n").size());
}

TEST(TerminalRun, RealRunShowsNoPreview) {
  const Printed printed = RunOnTerminal(false, ShCommand({"-c", "true"}), {});
  EXPECT_TRUE(printed.ok);
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(printed.err, "");
}

TEST(TerminalRun, FailureNamesTheStatusAndTheRedactedCommand) {
  // After the script, sh takes the next word as $0 and "hunter2" as $1. The script uses neither,
  // so the secret can appear only in the failure report.
  const Printed printed =
      RunOnTerminal(false, ShCommand({"-c", "echo partial; exit 3", "sh", "hunter2"}), {"hunter2"});
  EXPECT_FALSE(printed.ok);
  EXPECT_EQ(printed.out, "partial\n");
  EXPECT_EQ(printed.err, "Command failed (exit 3): sh -c 'echo partial; exit 3' sh [redacted]\n");
}

TEST(TerminalRun, AnAnswerStatusIsNoFailureButOtherStatusesStillAre) {
  struct Case {
    int status;
    std::string err;
  };
  const Case cases[] = {
      {1, ""},
      {104, ""},
      {2, "Command failed (exit 2): sh -c 'exit \"$1\"' sh 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SetupCommand probe = ShCommand({"-c", "exit \"$1\"", "sh", std::to_string(c.status)});
    // A listed status still makes the run return false; it only keeps the report away. Status 2 is
    // not listed and is reported.
    probe.answer_statuses = {1, 104};
    const Printed printed = RunOnTerminal(false, probe, {});
    EXPECT_FALSE(printed.ok);
    EXPECT_EQ(printed.out, "");
    EXPECT_EQ(printed.err, c.err);
  }
}

TEST(TerminalRun, DryRunPreviewsRedactedAndRunsNothing) {
  const std::filesystem::path marker =
      std::filesystem::temp_directory_path() / "norvex-terminal-run-dry-marker";
  // A marker left by an earlier run would look as if the command had been executed.
  std::filesystem::remove(marker);
  // The script would end with status 7, so a true result also shows that it did not run.
  const Printed printed = RunOnTerminal(
      true, ShCommand({"-c", "touch \"$1\"; exit 7", "sh", marker.string(), "hunter2"}), {"hunter2"});
  EXPECT_TRUE(printed.ok);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(printed.out, "[preview] sh -c 'touch \"$1\"; exit 7' sh " + marker.string() +
                             " [redacted]\n");
  EXPECT_EQ(printed.err, "");
}

TEST(TerminalRun, InputReachesTheCommand) {
  const std::string input = "first line\nsecond s3cret\n";
  // cat ends only at the end of its input, so the runner has to close the input after writing it.
  // The secret comes back as output and is redacted there.
  const Printed printed = RunOnTerminal(false, ShCommand({"-c", "cat; exit 0"}), {"s3cret"}, &input);
  EXPECT_TRUE(printed.ok);
  EXPECT_EQ(printed.out, "first line\nsecond [redacted]\n");
}

TEST(TerminalRun, DryRunWithInputPreviewsWithoutTheInput) {
  const std::string input = "user = \"a:b\"\n";
  // No redactions are given, so the input is missing from the preview because it is left out, not
  // because it was replaced.
  const Printed printed = RunOnTerminal(true, ShCommand({"-c", "cat"}), {}, &input);
  EXPECT_TRUE(printed.ok);
  EXPECT_EQ(printed.out, "[preview] sh -c cat\n");
}

TEST(TerminalRun, FailedCommandWithInputReportsItsStatus) {
  const std::string input = "x\n";
  // The script exits without reading its input, and the report must still carry its status 9.
  const Printed printed = RunOnTerminal(false, ShCommand({"-c", "exit 9"}), {}, &input);
  EXPECT_FALSE(printed.ok);
  EXPECT_EQ(printed.err, "Command failed (exit 9): sh -c 'exit 9'\n");
}

TEST(PrintOutputLine, OnlyTheExactStderrNameGoesToStandardError) {
  struct Case {
    const char* stream;
    bool to_stderr;
  };
  for (const Case& c : {Case{"stderr", true}, Case{"stdout", false}, Case{"STDERR", false},
                        Case{"stderr ", false}, Case{"", false}}) {
    // A new capture for each case, so that no case sees the line printed by the one before.
    CapturedOutput captured;
    // No redactions are passed here, so the text must come out unchanged, with just a newline
    // added.
    terminal::PrintOutputLine("a line [not redacted] s3cret", c.stream);
    std::cout.flush();
    std::cerr.flush();
    const std::string out = captured.Out();
    const std::string err = captured.Err();
    const std::string expected = "a line [not redacted] s3cret\n";
    EXPECT_EQ(c.to_stderr ? err : out, expected) << "stream '" << c.stream << "'";
    EXPECT_EQ(c.to_stderr ? out : err, "") << "stream '" << c.stream << "'";
  }
}

}  // namespace
}  // namespace norvex
