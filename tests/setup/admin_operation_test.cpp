/*
 * Runs the web and the terminal sequence that create the admin configuration against a recording
 * front end and compares three traces: the requests logged by the StepIo, the calls made on the
 * AdminRecord, and the returned status with the password. A callback registered with OnRun plays
 * the part of the publishing command and decides what is left at the path, so a table row can
 * combine any exit status with any file state. Separate tests cover a foreign or absent file after
 * a successful publish, which ends in an exception, and the dry run, which records nothing.
 */
#include "setup/admin_operation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "session/step_table.h"
#include "setup/recording_step_io.h"
#include "setup/standin_host.h"

namespace norvex {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using norvex::testing::RecordingStepIo;
using norvex::testing::StandinHost;

// Keeps what the operation asked to record and refuses nothing.
class ListedRecord : public AdminRecord {
 public:
  void Publishing() override { calls.push_back("publishing"); }
  void Published(const std::string& password, const AdminConfigSnapshot& snapshot) override {
    calls.push_back("published");
    recorded_password = password;
    recorded = snapshot;
  }
  void Verify(const std::filesystem::path&, const std::string& password) override {
    // Compares with the password of the last Published call, so a row that expects "verify
    // recorded" also proves that the operation hands the same password to both calls.
    calls.push_back(password == recorded_password ? "verify recorded" : "verify other");
  }

  std::vector<std::string> calls;
  std::string recorded_password;
  AdminConfigSnapshot recorded;
};

// What the publishing command leaves at the path.
enum class Written { File, Other, Nothing };

using AdminSequence = int (*)(StepIo&, const std::filesystem::path&, AdminRecord&, std::string&);

// For each sequence, answer and file left behind: the front-end requests, the records, the
// status, and the password handed back and hidden from then on.
TEST(CreateAdminConfig, EachSequenceRecordsAndAsksForExactlyThis) {
  const StandinHost host;
  const std::filesystem::path path = host.root() / "admin.conf";
  // The commands name the file in its directory (the recording shows the last argument).
  const std::string absent = "sh admin.conf";
  // The last argument of the publishing command is the directory itself. The same string prefixes
  // the expected log entry and selects the command for Answer and OnRun.
  const std::string write = "sh .";
  const std::string chown = "chown admin.conf";
  const std::string restart = "systemctl norvex-dir";
  const AdminSequence web = &web::PublishAndFinishAdminConfig;
  const AdminSequence terminal = &CreateAdminConfig;  // also the web wizard's dry run
  const struct {
    const char* name;
    AdminSequence sequence;
    // Exit statuses by command name; a command not named here succeeds, as the rows with an empty
    // map and status 0 show.
    std::map<std::string, int> answers;
    // Independent of the exit status: the publishing command may return 5 and still have put the
    // file in place. The two web rows that differ only in this field expect "published" in one
    // case and not in the other.
    Written written;
    int status;
    std::vector<std::string> log;
    std::vector<std::string> calls;
  } cases[] = {
      {"web, published", web, {}, Written::File, 0,
       {"run " + absent, "run " + write + " <<< <text>", "run " + chown, "run " + restart},
       {"publishing", "published", "verify recorded"}},
      {"terminal, published", terminal, {}, Written::File, 0,
       {"run " + absent, "run " + write + " <<< <text>", "run " + chown, "run " + restart},
       {"publishing", "published", "verify recorded"}},
      {"web, a configuration exists", web, {{absent, 1}}, Written::Nothing, 1,
       {"run " + absent, "fail " + OverwriteRefusalMessage({path.string()})}, {}},
      {"terminal, a configuration exists", terminal, {{absent, 1}}, Written::Nothing, 1,
       {"run " + absent, "fail " + OverwriteRefusalMessage({path.string()})}, {}},
      {"web, publishing fails after the file is in place", web, {{write, 5}}, Written::File, 5,
       {"run " + absent, "run " + write + " <<< <text>"}, {"publishing", "published"}},
      {"web, publishing fails leaving nothing", web, {{write, 5}}, Written::Nothing, 5,
       {"run " + absent, "run " + write + " <<< <text>"}, {"publishing"}},
      {"terminal, publishing fails after the file is in place", terminal, {{write, 5}},
       Written::File, 5, {"run " + absent, "run " + write + " <<< <text>"}, {"publishing"}},
      {"terminal, chown fails", terminal, {{chown, 1}}, Written::File, 1,
       {"run " + absent, "run " + write + " <<< <text>", "run " + chown},
       {"publishing", "published"}},
      {"web, restart fails", web, {{restart, 1}}, Written::File, 1,
       {"run " + absent, "run " + write + " <<< <text>", "run " + chown, "run " + restart},
       {"publishing", "published", "verify recorded"}},
  };
  for (const auto& c : cases) {
    // All rows share one host, so a file written for the previous row would otherwise still be
    // there for a row that expects nothing to be left behind.
    std::filesystem::remove(path);
    RecordingStepIo io(false);
    for (const auto& [name, status] : c.answers) io.Answer(name, status);
    std::string text;
    // The callback gets the text fed to the command. The temporary stream closes at the end of its
    // statement, so the file is complete before the operation goes on.
    io.OnRun(write, [&](const std::string& input) {
      text = input;
      if (c.written == Written::File) std::ofstream(path) << input;
    });
    ListedRecord record;
    std::string password;
    EXPECT_EQ(c.sequence(io, path, record, password), c.status) << c.name;

    std::vector<std::string> log = io.log();
    for (std::string& entry : log) {
      // The text holds a password the table cannot know, so it is swapped for a placeholder. The
      // check for empty is needed because every string ends with the empty one: a row that stops
      // at the existing file would get "<text>" appended to its entries.
      if (!text.empty() && entry.ends_with(text)) {
        entry.replace(entry.size() - text.size(), text.size(), "<text>");
      }
    }
    EXPECT_THAT(log, ElementsAreArray(c.log)) << c.name;
    EXPECT_THAT(record.calls, ElementsAreArray(c.calls)) << c.name;
    // Holds only after a Published call. The password, the text fed to the command, the snapshot
    // and the single registered secret must then all agree.
    if (!record.recorded_password.empty()) {
      EXPECT_EQ(text, AdminConfigText(record.recorded_password)) << c.name;
      EXPECT_EQ(record.recorded.content, text) << c.name;
      EXPECT_THAT(io.Secrets(), ElementsAre(record.recorded_password)) << c.name;
      EXPECT_EQ(record.recorded_password.size(), kAdminPasswordLength) << c.name;
    }
    // After a failure only the terminal sequence is held to an empty password; what a failed web
    // run hands back is not pinned here.
    if (c.status == 0 || c.sequence == terminal) {
      EXPECT_EQ(password, c.status == 0 ? record.recorded_password : "") << c.name;
    }
  }
}

// A file that is not the new configuration is never recorded and stops the operation.
TEST(CreateAdminConfig, AnotherFileAtThePathIsRefusedUnrecorded) {
  const StandinHost host;
  const std::filesystem::path path = host.root() / "admin.conf";
  for (const AdminSequence sequence : {&web::PublishAndFinishAdminConfig, &CreateAdminConfig}) {
    for (const Written written : {Written::Other, Written::Nothing}) {
      std::filesystem::remove(path);
      RecordingStepIo io(false);
      // The publishing command succeeds in both variants, so the exception can only come from
      // looking at what is at the path afterwards.
      io.OnRun("sh .", [&](const std::string&) {
        if (written == Written::Other) std::ofstream(path) << "Console {\n}\n";
      });
      ListedRecord record;
      std::string password;
      try {
        sequence(io, path, record, password);
        ADD_FAILURE() << "no failure";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), kAdminNotWrittenAsExpected);
      }
      EXPECT_THAT(record.calls, ElementsAre("publishing"));
      // The two entries are the absence test and the publishing command; chown and the restart
      // were not requested.
      EXPECT_EQ(io.log().size(), 2u);
      if (sequence == &CreateAdminConfig) {
        EXPECT_EQ(password, "");
      }
    }
  }
}

// The publishing command is announced rather than run and no absence test is requested, while
// chown and the restart still go through the ordinary run request.
TEST(CreateAdminConfig, DryRunPreviewsWithoutPasswordOrRecord) {
  RecordingStepIo io(true);
  ListedRecord record;
  std::string password;
  const std::filesystem::path path = "/etc/norvex/admin.conf";
  EXPECT_EQ(CreateAdminConfig(io, path, record, password), 0);
  EXPECT_THAT(io.log(),
              ElementsAre("announce sh .", std::string("say ") + kAdminDryRunNotice,
                          "run chown admin.conf", "run systemctl norvex-dir"));
  EXPECT_THAT(record.calls, IsEmpty());
  EXPECT_THAT(io.Secrets(), IsEmpty());
  EXPECT_EQ(password, "");
}

}  // namespace
}  // namespace norvex
