// The "run" action: steps answered from the recorded progress, the package-choice rule,
// and recording the result of a step that really ran (the service check, against a
// stand-in systemctl first on PATH).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exec/exec_test_support.h"
#include "exec/setup_context.h"
#include "session/output_history.h"
#include "session/protocol.h"
#include "session/session_actions.h"
#include "session/session_context.h"
#include "session/session_support.h"
#include "session/ws_peer.h"
#include "setup/tape_support.h"

namespace norvex {
namespace {

using testing::AllFrames;
using testing::CodecOnSocketPair;
using testing::ErrorFrame;
using testing::SessionStateCopy;
using ::testing::ElementsAre;
using ::testing::SizeIs;

class RunActionTest : public ::testing::Test {
 protected:
  std::vector<std::string> Run(const std::string& request, bool dry_run = false) {
    return Run(wizard_, request, dry_run);
  }

  // Each call makes its own setup, context and socket pair, so two calls on one wizard act like
  // two connections that share the recorded progress. The paths stay the same between calls of one
  // test.
  std::vector<std::string> Run(WizardSession& wizard, const std::string& request,
                               bool dry_run = false) {
    SetupContext setup(dry_run);
    const SessionContext ctx{setup, wizard, true, dir_.path() / "marker",
                             dir_.path() / "admin.conf"};
    JsonPtr parsed = ParseRequest(request);
    // ASSERT cannot be used here, since it returns without a value and this function returns the
    // frames.
    EXPECT_TRUE(parsed) << request;
    CodecOnSocketPair pair;
    RunAction(pair.codec(), parsed.get(), ctx);
    return AllFrames(pair);
  }

  testing::TempDir dir_;
  WizardSession wizard_;
};

// Spells the frame out by hand, so the expectation does not depend on the event renderer under
// test. The step is not escaped, which suits plain names only: "catalog" and 0 give
// {"type":"done","step":"catalog","exit_code":0}.
std::string DoneFrame(const std::string& step, int exit_code) {
  return R"({"type":"done","step":")" + step + R"(","exit_code":)" + std::to_string(exit_code) +
         "}";
}

struct AnsweredCase {
  const char* request;
  std::string expected;
};

void PrintTo(const AnsweredCase& c, std::ostream* os) { testing::PrintEscaped(c.request, os); }

class AnsweredFromStateTest : public RunActionTest,
                              public ::testing::WithParamInterface<AnsweredCase> {};

// Packages succeeded with tape support and without vendor repositories; so did catalog.
TEST_P(AnsweredFromStateTest, RunsNothingAgain) {
  {
    // The block ends this access to the state before Run works on the same wizard.
    LockedSessionState state(wizard_);
    state->completed = {WebStep::Catalog, WebStep::Packages, WebStep::Repository};
    state->installed_choices = TapeSupportOptions{true, false};
  }
  const SessionState before = SessionStateCopy(wizard_);
  // A single frame is expected. A step that really ran would also send step times and output.
  EXPECT_THAT(Run(GetParam().request), ElementsAre(GetParam().expected)) << GetParam().request;
  const SessionState after = SessionStateCopy(wizard_);
  // Holds for the refused requests too: an error must not alter the completed steps or the
  // installed choices.
  EXPECT_EQ(after.completed, before.completed);
  EXPECT_EQ(after.installed_choices, before.installed_choices);
}

const char* const kChoicesFixed = "Package choices cannot change after installation.";

// The installed choices are tape support without vendor repositories. A request that omits a
// choice does not contradict them. Asking only for allow_tape_repositories gives the fixed-choices
// error, not the consent error, so the omitted tape_support is not read as false. Validation comes
// before the comparison: false with true differs from the installed pair as well, yet the consent
// error is reported. Step names are case-sensitive, and a step that is not a string is reported as
// an empty name.
INSTANTIATE_TEST_SUITE_P(
    Table, AnsweredFromStateTest,
    ::testing::Values(
        AnsweredCase{R"({"action":"run","step":"catalog"})", DoneFrame("catalog", 0)},
        AnsweredCase{R"({"action":"run","step":"repository","repository":"subscription"})",
                     DoneFrame("repository", 0)},
        AnsweredCase{R"({"action":"run","step":"packages"})", DoneFrame("packages", 0)},
        AnsweredCase{R"({"action":"run","step":"packages","tape_support":true,)"
                     R"("allow_tape_repositories":false})",
                     DoneFrame("packages", 0)},
        AnsweredCase{R"({"action":"run","step":"packages","tape_support":false})",
                     ErrorFrame("packages", kChoicesFixed)},
        AnsweredCase{R"({"action":"run","step":"packages","allow_tape_repositories":true})",
                     ErrorFrame("packages", kChoicesFixed)},
        AnsweredCase{R"({"action":"run","step":"packages","tape_support":"yes"})",
                     ErrorFrame("packages", "tape_support must be a boolean.")},
        AnsweredCase{R"({"action":"run","step":"packages","tape_support":false,)"
                     R"("allow_tape_repositories":true})",
                     ErrorFrame("packages", "Repository consent requires tape support.")},
        AnsweredCase{R"({"action":"run","step":"Catalog"})",
                     ErrorFrame("Catalog", "Unknown setup step.")},
        AnsweredCase{R"({"action":"run","step":7})", ErrorFrame("", "Unknown setup step.")}));

// Run again, the admin step would look for its file (there is none here) and run its
// commands; completed, it is answered and neither the file nor the password is touched.
TEST_F(RunActionTest, ACompletedAdminStepIsAnsweredWithoutRunningAgain) {
  {
    LockedSessionState state(wizard_);
    state->completed = {WebStep::Admin};
    state->admin_created = true;
    state->admin_password = "recorded-password";
  }
  EXPECT_THAT(Run(R"({"action":"run","step":"admin"})"), ElementsAre(DoneFrame("admin", 0)));
  const SessionState after = SessionStateCopy(wizard_);
  EXPECT_EQ(after.admin_password, "recorded-password");
  EXPECT_TRUE(after.admin_created);
  // The path is the one Run puts in the context, so a file created by the step would be found
  // here.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "admin.conf"));
}

// Another browser's "packages" run is under way with tape support and no vendor
// repositories (and is answered as installed once it ends): a request with the same choices
// follows it to its end, one with other choices is not answered by it.
TEST_F(RunActionTest, ARunningPackagesRunAnswersOnlyARequestWithItsChoices) {
  struct Case {
    const char* request;
    bool follows;
  };
  const Case cases[] = {
      {R"({"action":"run","step":"packages","tape_support":true})", true},
      {R"({"action":"run","step":"packages","tape_support":false})", false},
  };
  for (const Case& c : cases) {
    // A new wizard for each case, so the run that ended in the first case leaves no history or
    // state for the second.
    WizardSession wizard;
    {
      LockedSessionState state(wizard);
      state->completed = {WebStep::Repository, WebStep::Packages};
      state->installed_choices = TapeSupportOptions{true, false};
      state->packages_run_choices = TapeSupportOptions{true, false};
    }
    // The run is begun and has printed a line before the thread starts, so the request below finds
    // it under way.
    wizard.History().BeginRun("packages");
    wizard.History().Append("unpacking");
    std::thread other_browser([&wizard] {
      // The pause gives the request time to attach while the run is still going. Had the run ended
      // first, the answer would not start with a running step time.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      wizard.History().EndRun(DoneFrame("packages", 0));
    });
    const std::vector<std::string> frames = Run(wizard, c.request);
    // Joined before any ASSERT, because ASSERT returns from the test and destroying a joinable
    // thread terminates the program. The thread also refers to wizard, which must outlive it.
    other_browser.join();
    ASSERT_FALSE(frames.empty()) << c.request;
    if (c.follows) {
      // How long the followed run has run, then what it printed so far.
      EXPECT_THAT(frames.front(), ::testing::StartsWith(R"({"type":"step_time","step":"packages","running":true,)"))
          << c.request;
      // Guards the access to frames[1] below.
      ASSERT_GT(frames.size(), 1u);
      EXPECT_THAT(frames[1], ::testing::HasSubstr(R"("lines":["unpacking"])")) << c.request;
      EXPECT_EQ(frames.back(), DoneFrame("packages", 0)) << c.request;
    } else {
      // The refused request gets the error alone: no step time, no log lines and no done frame
      // from the other run.
      EXPECT_THAT(frames, ElementsAre(ErrorFrame("packages", kChoicesFixed))) << c.request;
    }
  }
}

class ServiceCheckRunTest : public RunActionTest {
 protected:
  // A systemctl that exits with status, first on PATH for the step.
  std::vector<std::string> RunServiceCheck(int status) {
    // The script prints its second argument, which gives the step some output to keep, and exits
    // with the given status. A later call overwrites it with another status.
    dir_.WriteFile("bin/systemctl", "#!/bin/sh\necho \"checked $2\"\nexit " +
                                        std::to_string(status) + "\n",
                   0755);
    // Stays in force until the function returns, so the step has finished before PATH changes
    // back.
    testing::ScopedEnv path("PATH", (dir_.path() / "bin").string() + ":" + std::getenv("PATH"));
    return Run(R"({"action":"run","step":"smoke_test"})");
  }
};

TEST_F(ServiceCheckRunTest, ASucceededStepIsRecordedAndThenAnsweredFromTheState) {
  const std::vector<std::string> frames = RunServiceCheck(0);
  // The checks below need a first step time, at least one output line, a closing step time and the
  // done frame.
  ASSERT_THAT(frames, SizeIs(::testing::Gt(2u)));
  EXPECT_EQ(frames.back(), DoneFrame("smoke_test", 0));
  EXPECT_EQ(SessionStateCopy(wizard_).completed, std::set<WebStep>{WebStep::SmokeTest});
  EXPECT_TRUE(SessionStateCopy(wizard_).finished);

  // The run is framed by its step times: running from 0, then its duration.
  EXPECT_EQ(frames.front(), R"({"type":"step_time","step":"smoke_test","running":true,"seconds":0.0})");
  // The duration varies from run to run, so only its form is checked.
  EXPECT_THAT(frames[frames.size() - 2],
              ::testing::MatchesRegex(R"(\{"type":"step_time","step":"smoke_test","running":false,"seconds":[0-9.]+\})"));
  // Asked again, it runs nothing: the kept log of the run, then done.
  std::string lines;
  // Skips the opening step time and stops before the last two frames, the closing step time and
  // done. With five frames it visits those at index 1 and 2.
  for (auto frame = frames.begin() + 1; frame + 2 != frames.end(); ++frame) {
    const std::string prefix = R"({"type":"output","line":)";
    ASSERT_EQ(frame->rfind(prefix, 0), 0u) << *frame;
    // Cuts off the prefix and the closing brace, which leaves the line as a JSON string with its
    // quotes and escapes. Joined by commas, these strings form the lines array of the history
    // event.
    lines += (lines.empty() ? "" : ",") + frame->substr(prefix.size(), frame->size() - prefix.size() - 1);
  }
  EXPECT_THAT(RunServiceCheck(3),
              ElementsAre(R"({"type":"output_history","step":"smoke_test","lines":[)" + lines +
                              R"(],"dropped_lines":0,"running":false,"result":)" +
                              DoneFrame("smoke_test", 0) + "}",
                          DoneFrame("smoke_test", 0)));
}

TEST_F(ServiceCheckRunTest, AFailedStepEndsWithItsExitCodeAndRecordsNothing) {
  const std::vector<std::string> frames = RunServiceCheck(3);
  ASSERT_THAT(frames, SizeIs(::testing::Gt(1u)));
  // The exit code is that of the step, not of the command: systemctl exits with 3 and the step
  // reports 1.
  EXPECT_EQ(frames.back(), DoneFrame("smoke_test", 1));
  EXPECT_TRUE(SessionStateCopy(wizard_).completed.empty());
  EXPECT_FALSE(SessionStateCopy(wizard_).finished);
}

TEST_F(RunActionTest, ADryRunRunsACompletedStepAgainAndRecordsNothing) {
  {
    LockedSessionState state(wizard_);
    state->completed = {WebStep::Catalog};
  }
  const std::vector<std::string> frames = Run(R"({"action":"run","step":"catalog"})", true);
  ASSERT_THAT(frames, SizeIs(::testing::Gt(1u)));
  // The output starts with a command line, so the completed step went through its commands instead
  // of being answered from the state with done alone.
  EXPECT_THAT(frames[1], ::testing::StartsWith(R"({"type":"output","line":"$ )"));
  EXPECT_EQ(frames.back(), DoneFrame("catalog", 0));
  // The earlier entry stays as it was; a dry run neither adds to the recorded progress nor takes
  // from it.
  EXPECT_EQ(SessionStateCopy(wizard_).completed, std::set<WebStep>{WebStep::Catalog});
}

}  // namespace
}  // namespace norvex
