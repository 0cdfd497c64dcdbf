// Rollback and credential restore against a real admin configuration file in a temporary
// directory, with the real rm (or a failing stand-in first on PATH).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "exec/setup_context.h"
#include "session/session_actions.h"
#include "session/session_context.h"
#include "session/session_support.h"
#include "session/ws_peer.h"

namespace norvex {
namespace {

using testing::AllFrames;
using testing::CodecOnSocketPair;
using testing::ErrorFrame;
using testing::OutputFrame;
using testing::RecordCreatedAdminConfig;
using testing::SessionStateCopy;
using ::testing::ElementsAre;

constexpr const char* kPassword = "Zq3vK8pLm2Xw9RtY4bNc7HdJ5sFg1AeU";
// Expected on its own from a credential restore, and after the kRemoveFailed prefix from a refused
// rollback.
constexpr const char* kChanged =
    "The wizard-created admin configuration changed; refusing to chown, restart, or return "
    "its saved password.";
constexpr const char* kMissing =
    "The wizard-created admin configuration is missing; refusing to resume.";
constexpr const char* kRemoveFailed = "Could not remove the wizard-created admin configuration: ";

class SessionAdminFileTest : public ::testing::Test {
 protected:
  // Only the path is set. The file does not exist until a test creates it, so a test can also
  // start without one or with a foreign one.
  void SetUp() override { admin_path_ = dir_.path() / "admin.conf"; }

  // Marker and admin file both lie in the temporary directory, which keeps the actions away from
  // the real configuration of the machine. The loopback flag matters to the restore tests, which
  // pass it explicitly.
  SessionContext Context(SetupContext& setup, bool peer_is_loopback = true) {
    return SessionContext{setup, wizard_, peer_is_loopback, dir_.path() / "marker", admin_path_};
  }

  // Progress as a finished non-dry setup leaves it, with the admin file created by us.
  void RecordFinishedSetup() {
    RecordCreatedAdminConfig(wizard_, admin_path_, kPassword);
    LockedSessionState state(wizard_);
    // Inserts into the set instead of assigning it, so that the admin step recorded by the helper
    // above stays completed; ExpectProgressKept looks for it.
    state->completed.insert({WebStep::Repository, WebStep::Packages, WebStep::Catalog,
                             WebStep::Proxy, WebStep::SmokeTest});
    state->finished = true;
    state->installed_choices = TapeSupportOptions{false, false};
  }

  // The progress a failed rollback keeps.
  void ExpectProgressKept() {
    const SessionState state = SessionStateCopy(wizard_);
    EXPECT_TRUE(state.admin_created);
    EXPECT_EQ(state.admin_password, kPassword);
    EXPECT_TRUE(state.completed.contains(WebStep::Admin));
    EXPECT_TRUE(state.finished);
    EXPECT_TRUE(state.installed_choices.has_value());
  }

  // The command changes into the directory and gives rm the bare file name. For /tmp/x/admin.conf
  // the line reads "$ cd /tmp/x && rm -f admin.conf".
  std::string RemoveLine() const {
    return OutputFrame("$ cd " + admin_path_.parent_path().string() + " && rm -f " +
                       admin_path_.filename().string());
  }

  testing::TempDir dir_;
  std::filesystem::path admin_path_;
  WizardSession wizard_;
};

TEST_F(SessionAdminFileTest, RollbackRemovesTheCreatedFileAndForgetsTheProgress) {
  RecordFinishedSetup();
  SetupContext setup(false);
  CodecOnSocketPair pair;
  RollbackAction(pair.codec(), Context(setup));

  // Exactly two frames in this order: the command is announced first, and completion is reported
  // last.
  EXPECT_THAT(AllFrames(pair), ElementsAre(RemoveLine(), R"({"type":"rollback_complete"})"));
  EXPECT_FALSE(std::filesystem::exists(admin_path_));
  const SessionState state = SessionStateCopy(wizard_);
  EXPECT_TRUE(state.completed.empty());
  EXPECT_FALSE(state.finished);
  EXPECT_FALSE(state.admin_created);
  EXPECT_TRUE(state.admin_password.empty());
  // The recorded identity of the file is cleared along with the password, so nothing of the
  // removed file remains in the progress.
  EXPECT_EQ(state.admin_file_device, 0u);
  EXPECT_EQ(state.admin_file_inode, 0u);
  EXPECT_FALSE(state.installed_choices.has_value());
}

// One way to alter the admin file after it was recorded. The function gets the path of the file,
// and reason is the text expected after the kRemoveFailed prefix.
struct Tampering {
  const char* name;
  std::function<void(const std::filesystem::path&)> apply;
  const char* reason;
};

void PrintTo(const Tampering& t, std::ostream* os) { *os << t.name; }

// The base fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RollbackRefusalTest : public SessionAdminFileTest,
                            public ::testing::WithParamInterface<Tampering> {};

TEST_P(RollbackRefusalTest, LeavesFileAndProgressAloneSoThatItCanBeRetried) {
  RecordFinishedSetup();
  GetParam().apply(admin_path_);
  // Taken after the tampering, so it is false for the removed file and true for the others:
  // rollback may neither delete a file nor create one. symlink_status looks at the path itself and
  // does not follow a link.
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(admin_path_));
  SetupContext setup(false);
  CodecOnSocketPair pair;
  RollbackAction(pair.codec(), Context(setup));

  // The error is the only frame. No remove command is announced, so the refusal comes before rm is
  // started.
  EXPECT_THAT(AllFrames(pair),
              ElementsAre(ErrorFrame("rollback", std::string(kRemoveFailed) + GetParam().reason)));
  EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(admin_path_)), existed);
  ExpectProgressKept();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RollbackRefusalTest,
    ::testing::Values(
        Tampering{"ContentEdited",
                  [](const std::filesystem::path& p) {
                    // The password is still the right one and only a comment line is added, so a
                    // check of the password alone would not notice the change.
                    testing::WriteText(p, AdminConfigText(kPassword) + "# edited\n");
                  },
                  kChanged},
        Tampering{"ReplacedBySameText",
                  [](const std::filesystem::path& p) {
                    // The copy is written while the first file still exists, so the two cannot
                    // share an inode. The rename then puts the copy in its place with identical
                    // text, and only the identity of the file can give the change away.
                    const std::filesystem::path copy = p.string() + ".new";
                    testing::WriteText(copy, testing::ReadText(p));
                    std::filesystem::rename(copy, p);
                  },
                  kChanged},
        Tampering{"Removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); },
                  kMissing}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionAdminFileTest, RollbackReportsAFailedRemovalAndCanBeRetried) {
  RecordFinishedSetup();
  {
    // rm that fails, first on PATH.
    dir_.WriteFile("bin/rm", "#!/bin/sh\necho \"rm: cannot remove $2\" >&2\nexit 1\n", 0755);
    testing::ScopedEnv path("PATH", (dir_.path() / "bin").string() + ":" + std::getenv("PATH"));
    SetupContext setup(false);
    CodecOnSocketPair pair;
    RollbackAction(pair.codec(), Context(setup));
    EXPECT_THAT(AllFrames(pair),
                ElementsAre(RemoveLine(), OutputFrame("rm: cannot remove admin.conf"),
                            ErrorFrame("rollback",
                                       "Could not remove the wizard-created admin "
                                       "configuration (exit 1). Retry rollback.")));
    EXPECT_TRUE(std::filesystem::exists(admin_path_));
    ExpectProgressKept();
  }
  // Setup and connection are new, but wizard_ is the same, so the retry works only because the
  // failed attempt kept the record of the created file.
  SetupContext setup(false);
  CodecOnSocketPair pair;
  RollbackAction(pair.codec(), Context(setup));
  EXPECT_THAT(AllFrames(pair), ElementsAre(RemoveLine(), R"({"type":"rollback_complete"})"));
  EXPECT_FALSE(std::filesystem::exists(admin_path_));
  EXPECT_TRUE(SessionStateCopy(wizard_).completed.empty());
}

TEST_F(SessionAdminFileTest, RollbackWithoutACreatedFileOnlyForgetsTheProgress) {
  // A file stands at the admin path, but admin_created is never set. Rollback must go by the
  // record, not by the mere presence of a file.
  testing::WriteText(admin_path_, "not ours\n");
  {
    LockedSessionState state(wizard_);
    state->completed = {WebStep::Catalog, WebStep::Packages, WebStep::Repository};
    state->installed_choices = TapeSupportOptions{};
  }
  SetupContext setup(false);
  CodecOnSocketPair pair;
  RollbackAction(pair.codec(), Context(setup));
  EXPECT_THAT(AllFrames(pair), ElementsAre(R"({"type":"rollback_complete"})"));
  EXPECT_EQ(testing::ReadText(admin_path_), "not ours\n");
  EXPECT_TRUE(SessionStateCopy(wizard_).completed.empty());
  EXPECT_FALSE(SessionStateCopy(wizard_).installed_choices.has_value());
}

TEST_F(SessionAdminFileTest, DryRollbackOnlySaysSo) {
  RecordFinishedSetup();
  SetupContext setup(true);
  CodecOnSocketPair pair;
  RollbackAction(pair.codec(), Context(setup));
  EXPECT_THAT(AllFrames(pair),
              ElementsAre(OutputFrame("[preview] dry run: rollback effects not executed."),
                          R"({"type":"rollback_complete"})"));
  // Although the browser is told that rollback is complete, a dry run leaves the file and the
  // recorded progress as they were.
  EXPECT_EQ(testing::ReadText(admin_path_), AdminConfigText(kPassword));
  ExpectProgressKept();
}

// The wizard is fresh, with no completed step and no admin file, so there is no password to hand
// out.
TEST_F(SessionAdminFileTest, RestoreBeforeTheAdminStepIsRefused) {
  SetupContext setup(false);
  CodecOnSocketPair pair;
  RestoreAdminCredentialsAction(pair.codec(), Context(setup));
  EXPECT_THAT(AllFrames(pair),
              ElementsAre(ErrorFrame("admin", "The admin setup step has not completed.")));
}

TEST_F(SessionAdminFileTest, RestoreGivesALoopbackBrowserThePassword) {
  RecordFinishedSetup();
  SetupContext setup(false);
  CodecOnSocketPair pair;
  // Captured to show that a loopback browser gets the password in its frame only and nothing is
  // printed on the terminal as well.
  testing::CapturedStderr stderr_text;
  RestoreAdminCredentialsAction(pair.codec(), Context(setup, true));
  EXPECT_THAT(AllFrames(pair),
              ElementsAre(std::string(R"({"type":"admin_credentials","username":"admin",)") +
                          R"("password":")" + kPassword + R"("})"));
  EXPECT_EQ(stderr_text.Text(), "");
}

TEST_F(SessionAdminFileTest, RestoreForARemoteBrowserPrintsThePasswordOnTheTerminal) {
  RecordFinishedSetup();
  SetupContext setup(false);
  CodecOnSocketPair pair;
  testing::CapturedStderr stderr_text;
  // The peer is not loopback. The frame is compared as a whole, so a password slipping into it
  // would fail the test.
  RestoreAdminCredentialsAction(pair.codec(), Context(setup, false));
  const std::vector<std::string> frames = AllFrames(pair);
  EXPECT_THAT(frames, ElementsAre(R"({"type":"admin_credentials","username":"admin",)"
                                  R"("password_printed_to_terminal":true})"));
  EXPECT_EQ(stderr_text.Text(), std::string("\nNorvex WebUI admin credentials:\n"
                                            "  Username: admin\n"
                                            "  Password: ") +
                                    kPassword + "\n\n");
}

TEST_F(SessionAdminFileTest, RestoreReportsATerminalThatCannotBeWritten) {
  RecordFinishedSetup();
  SetupContext setup(false);
  CodecOnSocketPair pair;
  {
    // On Linux /dev/full can be opened, but each write to it fails as if the disk were full. The
    // block ends the redirection before the frames are checked.
    testing::CapturedStderr full("/dev/full");
    RestoreAdminCredentialsAction(pair.codec(), Context(setup, false));
  }
  EXPECT_THAT(AllFrames(pair),
              ElementsAre(ErrorFrame("admin", "Could not print admin credentials to stderr.")));
}

TEST_F(SessionAdminFileTest, RestoreRefusesAChangedFileAndKeepsThePasswordBack) {
  RecordFinishedSetup();
  // Same path and same layout with another password, written after the file was recorded.
  testing::WriteText(admin_path_, AdminConfigText("someone else's"));
  SetupContext setup(false);
  CodecOnSocketPair pair;
  testing::CapturedStderr stderr_text;
  // The remote case is chosen because it would print to the terminal. With stderr empty and one
  // error frame, the file must have been checked before anything was shown.
  RestoreAdminCredentialsAction(pair.codec(), Context(setup, false));
  EXPECT_THAT(AllFrames(pair), ElementsAre(ErrorFrame("admin", kChanged)));
  EXPECT_EQ(stderr_text.Text(), "");
}

}  // namespace
}  // namespace norvex
