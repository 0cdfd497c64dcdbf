// The web command runners with real child processes: announcements, redaction, output
// that is not UTF-8, dry-run notices, and a browser that leaves while a command runs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "exec/exec_test_support.h"
#include "exec/setup_command.h"
#include "exec/setup_context.h"
#include "session/events.h"
#include "session/protocol.h"
#include "session/session_context.h"
#include "session/session_support.h"
#include "session/ws_peer.h"

namespace norvex {
namespace {

using testing::AllFrames;
using testing::CodecOnSocketPair;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

constexpr const char* kSecret = "hunter2";

// The line of each output frame, "<not output>" for anything else.
std::vector<std::string> LinesOf(const std::vector<std::string>& frames) {
  std::vector<std::string> lines;
  for (const std::string& frame : frames) {
    JsonPtr event = ParseRequest(frame);
    lines.push_back(event && RequestText(event.get(), "type") == "output"
                        ? RequestText(event.get(), "line")
                        : "<not output>");
  }
  return lines;
}

class WebRunTest : public ::testing::Test {
 protected:
  SessionContext Context(SetupContext& setup) const {
    return SessionContext{setup, true, dir_.path() / "marker", dir_.path() / "admin.conf"};
  }

  testing::TempDir dir_;
};

TEST_F(WebRunTest, RedactsSecretsInTheAnnouncementAndInEveryOutputLine) {
  SetupContext setup(false);
  CodecOnSocketPair pair;
  const SetupCommand cmd =
      ShCommand({"-c", "cat; echo \"arg=$1\"; echo \"hunter2 on stderr\" >&2", "norvex-setup",
                 kSecret});
  const int rc = web::RunWithInput(cmd, std::string(kSecret) + " from stdin\n", pair.codec(),
                                   Context(setup), {kSecret});
  EXPECT_EQ(rc, 0);
  const std::vector<std::string> frames = AllFrames(pair);
  for (const std::string& frame : frames) EXPECT_THAT(frame, Not(HasSubstr(kSecret)));
  const std::vector<std::string> lines = LinesOf(frames);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "$ sh -c 'cat; echo \"arg=$1\"; echo \"[redacted] on stderr\" >&2' norvex-setup "
            "[redacted]");
  // Standard output and standard error are separate pipes: their relative order is open.
  EXPECT_THAT(std::vector(lines.begin() + 1, lines.end()),
              UnorderedElementsAre("[redacted] from stdin", "arg=[redacted]",
                                   "[redacted] on stderr"));
}

TEST_F(WebRunTest, ALineThatIsNotUtf8BecomesTheEmptyObject) {
  SetupContext setup(false);
  CodecOnSocketPair pair;
  const int rc = web::Run(ShCommand({"-c", "printf 'before\\n\\377\\376 x\\nafter\\n'"}),
                          pair.codec(), Context(setup), {});
  EXPECT_EQ(rc, 0);
  const std::vector<std::string> frames = AllFrames(pair);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[1], testing::OutputFrame("before"));
  EXPECT_EQ(frames[2], "{}");
  EXPECT_EQ(frames[3], testing::OutputFrame("after"));
}

TEST_F(WebRunTest, ReturnsTheCommandsExitCode) {
  SetupContext setup(false);
  CodecOnSocketPair pair;
  EXPECT_EQ(web::Run(ShCommand({"-c", "exit 3"}), pair.codec(), Context(setup), {}), 3);
  EXPECT_THAT(AllFrames(pair), ElementsAre(testing::OutputFrame("$ sh -c 'exit 3'")));
}

TEST_F(WebRunTest, DryRunAnnouncesAndSaysWhyNothingRan) {
  SetupContext setup(true);
  const std::filesystem::path created = dir_.path() / "created";
  const SetupCommand cmd = ShCommand({"-c", ": > \"$1\"", "norvex-setup", created.string()});
  const std::string announced = "$ sh -c ': > \"$1\"' norvex-setup " + created.string();
  {
    CodecOnSocketPair pair;
    EXPECT_EQ(web::Run(cmd, pair.codec(), Context(setup), {}), 0);
    EXPECT_THAT(LinesOf(AllFrames(pair)),
                ElementsAre(announced, "[preview] dry run: command not executed."));
  }
  {
    CodecOnSocketPair pair;
    EXPECT_EQ(web::RunWithInput(cmd, "stdin secret", pair.codec(), Context(setup), {}), 0);
    const std::vector<std::string> frames = AllFrames(pair);
    EXPECT_THAT(LinesOf(frames),
                ElementsAre(announced, "[preview] dry run: command not executed; stdin redacted."));
    for (const std::string& frame : frames) EXPECT_THAT(frame, Not(HasSubstr("stdin secret")));
  }
  EXPECT_FALSE(std::filesystem::exists(created));
}

TEST_F(WebRunTest, ABrowserGoneBeforeTheAnnouncementStillRunsTheCommand) {
  const std::filesystem::path ran = dir_.path() / "ran";
  SetupContext setup(false);
  CodecOnSocketPair pair;
  pair.ClosePeer();
  EXPECT_EQ(web::Run(ShCommand({"-c", ": > \"$1\"; echo done; exit 5", "norvex-setup", ran.string()}),
                     pair.codec(), Context(setup), {}),
            5);
  EXPECT_TRUE(std::filesystem::exists(ran));
  EXPECT_TRUE(pair.codec().SendFailed());
}

TEST(EventSendersTest, OnlyOutputIsDroppedSilentlyWhenTheBrowserIsGone) {
  {
    CodecOnSocketPair pair;
    pair.ClosePeer();
    EXPECT_NO_THROW(SendOutput(pair.codec(), "progress", {}));
    EXPECT_TRUE(pair.codec().SendFailed());
  }
  {
    CodecOnSocketPair pair;
    pair.ClosePeer();
    EXPECT_THROW(SendError(pair.codec(), "catalog", "failed"), std::runtime_error);
    EXPECT_TRUE(pair.codec().SendFailed());
  }
  {
    CodecOnSocketPair pair;
    pair.ClosePeer();
    EXPECT_THROW(SendJson(pair.codec(), DoneEvent("catalog", 0).release()), std::runtime_error);
  }
}

TEST_F(WebRunTest, ABrowserLeavingMidCommandLetsTheCommandFinishAndKeepsItsExitCode) {
  const std::filesystem::path gate = dir_.path() / "gate";
  const std::filesystem::path finished = dir_.path() / "finished";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  SetupContext setup(false);
  CodecOnSocketPair pair;
  const SetupCommand cmd =
      ShCommand({"-c", "cat \"$1\" >/dev/null; echo one; echo two; : > \"$2\"; exit 4",
                 "norvex-setup", gate.string(), finished.string()});

  int rc = -1;
  std::string escaped;
  std::thread step([&] {
    try {
      rc = web::Run(cmd, pair.codec(), Context(setup), {});
    } catch (const std::exception& error) {
      escaped = error.what();
    }
  });
  const std::optional<std::string> announcement = pair.ReadFrame();
  pair.ClosePeer();
  {
    // Opening blocks until the command reads the gate; closing lets it go on.
    UniqueFd writer(::open(gate.c_str(), O_WRONLY | O_CLOEXEC));
    EXPECT_TRUE(writer.Valid());
  }
  step.join();

  ASSERT_TRUE(announcement);
  EXPECT_THAT(*announcement, HasSubstr("$ sh -c"));
  EXPECT_EQ(escaped, "");
  EXPECT_EQ(rc, 4);
  EXPECT_TRUE(std::filesystem::exists(finished));
  EXPECT_TRUE(pair.codec().SendFailed());
}

}  // namespace
}  // namespace norvex
