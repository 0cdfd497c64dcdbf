// The admin configuration's text, its publishing script run for real, the snapshot and
// the terminal flow's roll-back guard.

#include "session/created_admin_config.h"
#include "setup/admin_config.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "session/wizard_session.h"
#include "exec/setup_context.h"
#include "setup/ops_captured_output.h"
#include "setup/ops_files.h"
#include "setup/ops_shellcheck.h"
#include "setup/ops_step_events.h"
#include "setup/standin_host.h"

namespace norvex {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using norvex::testing::CapturedOutput;
using norvex::testing::ModeOf;
using norvex::testing::OutputRecorder;
using norvex::testing::ReadFile;
using norvex::testing::StandinHost;
using norvex::testing::WriteFile;

constexpr const char* kPassword = "Pw3Kq8ZrT1xYb6VnM0aLcE5sH9uJdG2f";
// These names appear in the same order at the end of the publishing command's arguments and in its
// message about missing tools, so a change to the list affects those expectations too.
constexpr const char* kPublishTools[] = {"mktemp", "setfacl", "chmod", "cat", "ln", "rm"};

// An executable at name on the stand-in PATH that does not read standard input (the
// publishing script's input must reach its cat).
void AddWrapper(const StandinHost& host, const std::string& name, const std::string& body) {
  const std::filesystem::path script = host.bin() / name;
  WriteFile(script, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

// sh and the publishing script's tools, each real unless named in skip.
void AddPublishTools(StandinHost& host, const std::vector<std::string>& skip = {}) {
  host.LinkRealTool("sh");
  for (const char* tool : kPublishTools) {
    // A tool is skipped either to leave it missing or because the test puts a wrapper of the same
    // name in its place with AddWrapper.
    if (std::find(skip.begin(), skip.end(), tool) == skip.end()) host.LinkRealTool(tool);
  }
}

struct Published {
  // Stays at -1 until a command has returned a status, so it cannot be mistaken for success.
  int status = -1;
  // Each entry is a line's text followed by the name of its stream, such as "stderr".
  std::vector<std::pair<std::string, std::string>> output;
};

Published Publish(const std::filesystem::path& path, const std::string& text) {
  SetupContext setup(false);
  OutputRecorder output;
  Published result;
  // Takes the same route as a real run: the parent directory is checked first, the command is
  // built from that check, and the text is handed over as standard input only.
  result.status = setup.RunCommandWithInput(
      AdminConfigWriteCommand(path, setup.CheckDirectory(path.parent_path())), text,
      output.Callback());
  result.output = output.lines;
  return result;
}

std::vector<std::string> DirectoryEntries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so the names are sorted for the exact list
  // comparisons. Names starting with a dot are included, so a leftover temporary file would show
  // up.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AdminConfigText, IsTheConsoleDefinition) {
  EXPECT_EQ(AdminConfigText(kPassword),
            "Console {\n  Name = admin\n  Password = \"Pw3Kq8ZrT1xYb6VnM0aLcE5sH9uJdG2f\"\n"
            "  Profile = \"webui-admin\"\n  TLS Enable = No\n}\n");
  EXPECT_EQ(DefaultAdminConfigPath(), "/etc/norvex/norvex-dir.d/console/admin.conf");
  EXPECT_THAT(SetupConfigPaths(), ElementsAre(DefaultAdminConfigPath()));
}

TEST(OverwriteRefusalMessage, ListsEveryPath) {
  EXPECT_EQ(OverwriteRefusalMessage({"/a/admin.conf", "/b/other.conf"}),
            "Refusing to continue because existing Norvex setup configuration would be "
            "overwritten: /a/admin.conf /b/other.conf. Move or back up the file(s) and rerun "
            "norvex-setup.");
}

TEST(AdminConfigWriteCommand, PasswordTravelsOnlyOnStandardInput) {
  // The builder is not given the password at all, so the text can only come in as input when the
  // command runs. The exact argument list below also fixes the file name and "." as separate
  // arguments, with the directory named by the command itself.
  const SetupCommand command = AdminConfigWriteCommand("/etc/norvex/console/admin.conf", nullptr);
  EXPECT_THAT(CommandArgv(command),
              ElementsAre("sh", "-c", std::string(AdminConfigPublishScript()), "norvex-setup",
                          "admin.conf", ".", "mktemp", "setfacl", "chmod", "cat", "ln", "rm"));
  // It runs in the directory, which the preview names.
  EXPECT_EQ(command.directory, "/etc/norvex/console");
  EXPECT_THAT(CommandPreview(command), ::testing::StartsWith("cd /etc/norvex/console && sh -c "));
}

TEST(AdminConfigPublishing, ScriptPassesShellcheck) {
  // SC3013: test -ef, which this shellcheck still calls undefined in POSIX sh, is defined by
  // POSIX.1-2024 and known to every sh the program runs on (dash, bash, BusyBox ash).
  EXPECT_EQ(norvex::testing::ShellcheckFindings(AdminConfigPublishScript(), "sh", "SC3013"), "");
}

TEST(AdminConfigPublishing, PublishesTheTextWithMode0640AndNoAcl) {
  StandinHost host;
  AddPublishTools(host);
  const std::filesystem::path dir = host.root() / "console";
  std::filesystem::create_directory(dir);
  // A default ACL on the directory would give a new file extra entries.
  ASSERT_EQ(std::system(("setfacl -d -m u:nobody:rwx '" + dir.string() + "'").c_str()), 0);
  const std::filesystem::path path = dir / "admin.conf";
  const std::string text = AdminConfigText(kPassword);
  const Published result = Publish(path, text);
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.output, IsEmpty());
  EXPECT_EQ(ReadFile(path), text);
  EXPECT_EQ(ModeOf(path), 0640u);
  // A size of 0 only asks for the attribute's length. Failure with ENODATA means that the file has
  // no access ACL, so the mode bits alone decide who may read the password.
  EXPECT_LT(getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0), 0);
  EXPECT_EQ(errno, ENODATA);
  // The single entry also shows that the temporary file is gone after a successful publishing.
  EXPECT_THAT(DirectoryEntries(dir), ElementsAre("admin.conf"));
}

// The publishing refused because path already held content, and left it alone with no
// temporary file beside it.
void ExpectExistingTargetLeftAlone(const Published& result, const StandinHost& host,
                                   const std::filesystem::path& path, const std::string& content) {
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.output,
              Contains(std::make_pair(
                  std::string("admin configuration already exists or could not be published"),
                  std::string("stderr"))));
  EXPECT_EQ(ReadFile(path), content);
  EXPECT_THAT(DirectoryEntries(host.root()), ElementsAre("admin.conf", "bin", "calls.log"));
}

TEST(AdminConfigPublishing, NeverReplacesAnExistingFile) {
  StandinHost host;
  AddPublishTools(host);
  const std::filesystem::path path = host.root() / "admin.conf";
  // Even an empty file counts as existing: the refusal depends on the name being taken and not on
  // what the file holds.
  WriteFile(path, "");
  const Published result = Publish(path, AdminConfigText(kPassword));
  ExpectExistingTargetLeftAlone(result, host, path, "");
}

TEST(AdminConfigPublishing, TargetAppearingAfterTheCheckIsLeftAlone) {
  StandinHost host;
  AddPublishTools(host, {"mktemp"});
  const std::filesystem::path path = host.root() / "admin.conf";
  // The target appears only while the script is calling mktemp, so a check made before that call
  // cannot see it and a later step has to refuse. The wrapper runs the real tool by its absolute
  // path, because a lookup by name would find the wrapper again.
  AddWrapper(host, "mktemp", "printf 'theirs' > '" + path.string() + "'; exec /usr/bin/mktemp \"$@\"");
  const Published result = Publish(path, AdminConfigText(kPassword));
  ExpectExistingTargetLeftAlone(result, host, path, "theirs");
}

// What someone able to write in the directory can do to the temporary file right after
// mktemp made it: the stand-in mktemp makes the move, then prints the name as usual. The
// victim is the file the move points at; the password must reach it in no way.
struct TemporarySwap {
  const char* name;
  // Creates the victim before the script starts, so its mode and content can be compared before
  // and after the publishing.
  void (*plant)(const std::filesystem::path& victim);
  // Shell text run with $name set to the temporary file and $victim, $captured set.
  const char* move;
  const char* victim_content;  // nullptr: the victim is no regular file
};

// The first two moves leave a link where the temporary file was. The third puts the genuine file
// back after the script has opened the pipe, so looking at the name alone afterwards would find
// nothing wrong. Its wait is bounded at 500 rounds of 0.01 seconds, about 5 seconds, and the
// reader at 10 seconds. The reader opens the pipe for reading and writing, so its own open does
// not block.
const TemporarySwap kTemporarySwaps[] = {
    {"a link to a file of the one who made it",
     [](const std::filesystem::path& victim) {
       WriteFile(victim, "theirs\n");
       // The ASSERT leaves only this lambda when it fails; the test that called plant goes on with
       // the failure recorded.
       ASSERT_EQ(::chown(victim.c_str(), 65534, 65534), 0);
     },
     "/bin/ln -sfn -- \"$victim\" \"$name\"", "theirs\n"},
    {"a link to an empty file of root's that others can read",
     [](const std::filesystem::path& victim) { WriteFile(victim, ""); },
     "/bin/ln -sfn -- \"$victim\" \"$name\"", ""},
    // The script's open then waits at the named pipe; once it does, the file goes back
    // in place of the link and the pipe is opened for reading what the script may write.
    {"moved aside for a link to a pipe, and back once the script opens the pipe",
     [](const std::filesystem::path& victim) { ASSERT_EQ(::mkfifo(victim.c_str(), 0644), 0); },
     "/bin/mv -- \"$name\" \"$name.aside\" && /bin/ln -s -- \"$victim\" \"$name\" && "
     "( i=0; while [ \"$(/bin/cat /proc/$PPID/wchan)\" != wait_for_partner ] && [ $i -lt 500 ]; "
     "do /bin/sleep 0.01; i=$((i + 1)); done; /bin/mv -f -- \"$name.aside\" \"$name\"; "
     "exec /usr/bin/timeout 10 /bin/cat <> \"$victim\" > \"$captured\" ) > /dev/null 2>&1 &",
     nullptr},
};

TEST(AdminConfigPublishing, TemporaryFileSwappedAfterMktempNeverGetsThePassword) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of another user need root";
  for (const TemporarySwap& swap : kTemporarySwaps) {
    SCOPED_TRACE(swap.name);
    StandinHost host;
    AddPublishTools(host, {"mktemp"});
    const std::filesystem::path victim = host.root() / "victim";
    const std::filesystem::path captured = host.root() / "captured";
    swap.plant(victim);
    struct stat before {};
    // lstat looks at the victim itself. Its mode is kept because a chmod on the swapped name would
    // follow the link and change the victim even if no text were written.
    ASSERT_EQ(::lstat(victim.c_str(), &before), 0);
    // The wrapper sets the variables that the move refers to, makes the real temporary file, runs
    // the move and prints the name last, so the script receives an ordinary answer from mktemp. If
    // the real mktemp fails, the bare exit passes its status on.
    AddWrapper(host, "mktemp",
               "victim='" + victim.string() + "' captured='" + captured.string() + "'\n"
               "name=$(/usr/bin/mktemp \"$@\") || exit\n" + swap.move + "\nprintf '%s\\n' \"$name\"");
    const std::filesystem::path path = host.root() / "admin.conf";
    const Published result = Publish(path, AdminConfigText(kPassword));
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.output,
                Contains(std::make_pair(std::string("the temporary admin configuration file was replaced"),
                                        std::string("stderr"))));
    EXPECT_FALSE(std::filesystem::exists(path));
    struct stat after {};
    ASSERT_EQ(::lstat(victim.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << "the victim's mode was changed";
    if (swap.victim_content != nullptr) {
      EXPECT_EQ(ReadFile(victim), swap.victim_content);
    }
    // Only the pipe case has a reader that writes this file. A pipe keeps no content to compare,
    // so what came through it has to be checked here.
    EXPECT_THAT(ReadFile(captured), Not(HasSubstr(kPassword)));
  }
}

TEST(AdminConfigPublishing, RefusesWhenAToolIsMissing) {
  for (const char* missing : kPublishTools) {
    SCOPED_TRACE(missing);
    StandinHost host;
    // One tool is missing per round while the other five are real. The message names all six
    // whichever is absent, so the expected text is the same in each round.
    AddPublishTools(host, {missing});
    const std::filesystem::path path = host.root() / "admin.conf";
    const Published result = Publish(path, AdminConfigText(kPassword));
    // 127 is the status a shell conventionally gives for a command that was not found.
    EXPECT_EQ(result.status, 127);
    EXPECT_THAT(result.output,
                ElementsAre(std::make_pair(std::string("mktemp, setfacl, chmod, cat, ln, and rm "
                                                       "are required to create the admin "
                                                       "configuration"),
                                           std::string("stderr"))));
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST(AdminConfigPublishing, FailingStepLeavesNoTemporaryFile) {
  StandinHost host;
  AddPublishTools(host, {"setfacl"});
  AddWrapper(host, "setfacl", "exit 2");
  const std::filesystem::path path = host.root() / "admin.conf";
  EXPECT_EQ(Publish(path, AdminConfigText(kPassword)).status, 2);
  EXPECT_THAT(DirectoryEntries(host.root()), ElementsAre("bin", "calls.log"));
}

TEST(AdminConfigPublishing, ReportsAFailedCleanupAfterPublishing) {
  StandinHost host;
  AddPublishTools(host, {"rm"});
  AddWrapper(host, "rm", "exit 1");
  const std::filesystem::path path = host.root() / "admin.conf";
  const Published result = Publish(path, AdminConfigText(kPassword));
  // A nonzero status therefore does not mean that nothing was published: here the complete file is
  // in place and only the removal of the temporary name failed. Callers cannot conclude from a
  // status of 1 that the path is free.
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.output,
              ElementsAre(std::make_pair(
                  std::string("admin configuration was published but temporary cleanup failed"),
                  std::string("stderr"))));
  EXPECT_EQ(ReadFile(path), AdminConfigText(kPassword));
}

TEST(AdminConfigPublishing, PasswordIsInNoProcessArgumentsOrEnvironment) {
  StandinHost host;
  AddPublishTools(host, {"ln"});
  // The dump is taken from inside the ln step, when the shell is still alive. In the wrapper $PPID
  // is the process that called ln and $$ is the wrapper itself, whose arguments include those
  // meant for ln.
  const std::filesystem::path dump = host.root() / "proc-dump";
  // While the publishing shell runs: its own and the link tool's command line and environment.
  AddWrapper(host, "ln",
             "for f in /proc/$PPID/cmdline /proc/$PPID/environ /proc/$$/cmdline "
             "/proc/$$/environ; do cat \"$f\"; echo; done >> '" + dump.string() +
                 "'; exec /usr/bin/ln \"$@\"");
  const std::filesystem::path path = host.root() / "admin.conf";
  // Publishing must succeed first: had the script stopped early, the absence of the password from
  // the dump would prove nothing.
  ASSERT_EQ(Publish(path, AdminConfigText(kPassword)).status, 0);
  const std::string seen = ReadFile(dump);
  EXPECT_THAT(seen, HasSubstr(".norvex-setup."));  // the dump did see the publishing shell
  EXPECT_THAT(seen, Not(HasSubstr(kPassword)));
}

// ReadAdminConfiguration on each kind of thing at the admin path.
TEST(ReadAdminConfiguration, RecognisesTheFileAndRefusesEverythingElse) {
  StandinHost host;
  const std::filesystem::path root = host.root();
  WriteFile(root / "regular", "text");
  // These two files sit on either side of the size limit: exactly the maximum is accepted and one
  // byte more is refused.
  WriteFile(root / "limit", std::string(kMaxAdminConfigSize, 'x'));
  WriteFile(root / "large", std::string(kMaxAdminConfigSize + 1, 'x'));
  // The link leads to a file that is accepted under its own name, so its refusal shows that links
  // are not followed, whatever they point at.
  std::filesystem::create_symlink(root / "regular", root / "link");
  std::filesystem::create_directory(root / "dir");
  // This pipe has no writer, so an ordinary blocking open for reading would wait forever; the case
  // also checks that the refusal comes without hanging.
  ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string error;  // empty: a snapshot
  } cases[] = {
      {"regular", ""},
      {"limit", ""},
      {"large", "The admin configuration is unexpectedly large."},
      {"link", "Cannot verify the admin configuration: Too many levels of symbolic links"},
      {"dir", "The admin configuration is no longer a regular file."},
      {"fifo", "The admin configuration is no longer a regular file."},
      {"regular/below",
       "Refusing to write in " + (root / "regular").string() + ": " + (root / "regular").string() +
           " is not a directory."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const std::optional<AdminConfigSnapshot> snapshot =
          ReadAdminConfiguration(root / c.name, PathTrust{});
      // Reached only when nothing was thrown, so a case that expects an error fails here. In the
      // other direction, an unexpected exception fails in the handler, where its text is compared
      // with the empty string.
      EXPECT_EQ(c.error, "");
      ASSERT_TRUE(snapshot.has_value());
      struct stat info {};
      ASSERT_EQ(stat((root / c.name).c_str(), &info), 0);
      EXPECT_EQ(snapshot->content, ReadFile(root / c.name));
      EXPECT_EQ(snapshot->device, info.st_dev);
      EXPECT_EQ(snapshot->inode, info.st_ino);
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), c.error);
    }
  }
  // A missing file is an answer and not an error: the result is empty and nothing is thrown, which
  // lets callers tell "no file" from "cannot verify".
  EXPECT_FALSE(ReadAdminConfiguration(root / "missing", PathTrust{}).has_value());
}

// Starts each test with a correct file at path_ and an empty wizard state. Tests call Record to
// store the file's identity, then change the file or the record, and finally compare the text from
// Verify.
class VerifyAdminConfigUnchangedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = host_.root() / "admin.conf";
    WriteFile(path_, AdminConfigText(kPassword));
  }

  // Records whatever file is at path_ at this moment, so it must be called while a readable file
  // is there and before the test alters it. The password is a parameter so that a test can record
  // one that does not match the file.
  void Record(const std::string& password) {
    const std::optional<AdminConfigSnapshot> snapshot = ReadAdminConfiguration(path_, PathTrust{});
    LockedSessionState state(wizard_);
    state->admin_created = true;
    state->admin_password = password;
    state->admin_file_device = snapshot->device;
    state->admin_file_inode = snapshot->inode;
  }

  // Turns the outcome into text: an empty string means accepted, anything else is the refusal's
  // message. Other exception types pass through and fail the test.
  std::string Verify() {
    try {
      VerifyAdminConfigUnchanged(wizard_, path_, PathTrust{}, kPassword);
      return "";
    } catch (const std::runtime_error& error) {
      return error.what();
    }
  }

  StandinHost host_;
  std::filesystem::path path_;
  WizardSession wizard_;
};

// One message covers four causes in the tests below: nothing recorded, edited content, another
// file with equal content, and a record without a password.
constexpr const char* kChanged =
    "The wizard-created admin configuration changed; refusing to chown, restart, or return its "
    "saved password.";

TEST_F(VerifyAdminConfigUnchangedTest, AcceptsOnlyTheRecordedFileWithItsText) {
  EXPECT_EQ(Verify(), kChanged);  // nothing recorded
  Record(kPassword);
  EXPECT_EQ(Verify(), "");
}

TEST_F(VerifyAdminConfigUnchangedTest, EditedFileIsChanged) {
  Record(kPassword);
  // The file is rewritten in place, so device and inode still match the record and only the
  // comparison of the content can notice the edit.
  WriteFile(path_, AdminConfigText(kPassword) + "# edited\n");  // same inode
  EXPECT_EQ(Verify(), kChanged);
}

TEST_F(VerifyAdminConfigUnchangedTest, IdenticalCopyIsAnotherFile) {
  Record(kPassword);
  const std::filesystem::path copy = host_.root() / "copy";
  WriteFile(copy, AdminConfigText(kPassword));
  // Both files exist at once before the rename, so their inodes must differ. Afterwards the
  // content at the path is identical and only the recorded inode gives the replacement away.
  std::filesystem::rename(copy, path_);
  EXPECT_EQ(Verify(), kChanged);
}

TEST_F(VerifyAdminConfigUnchangedTest, RecordWithoutPasswordIsChanged) {
  // File, inode and the password passed to the check all match here, so the refusal comes from the
  // empty recorded password alone.
  Record("");
  EXPECT_EQ(Verify(), kChanged);
}

TEST_F(VerifyAdminConfigUnchangedTest, MissingAndUnreadableFiles) {
  Record(kPassword);
  std::filesystem::remove(path_);
  EXPECT_EQ(Verify(), "The wizard-created admin configuration is missing; refusing to resume.");
  // The link's target does not exist, yet the expected text is about the link and not about a
  // missing file: the check stops at the link without looking behind it.
  std::filesystem::create_symlink(host_.root() / "elsewhere", path_);
  EXPECT_EQ(Verify(), "Cannot verify the admin configuration: Too many levels of symbolic links");
}

// The guard's roll-back texts on standard error, and what it leaves at the path.
constexpr const char* kRemovedLines =
    "Installed packages and other changes were not rolled back.\n";

// The guard prints this when it cannot show that the file at the path is the one it recorded. It
// then deletes nothing and leaves the decision to the operator, so the text says "may have been
// created".
std::string NoticeFor(const std::filesystem::path& path) {
  return "Setup did not complete. An admin configuration may have been created at " +
         path.string() +
         ".\nIf it exists, inspect and securely back it up before moving it out of the Norvex "
         "configuration directory to retry; setup will not overwrite it.\nInstalled packages "
         "and other changes were not rolled back.\n";
}

// The three flags select which guard calls are made, in the order Arm, RecordSnapshot, Complete.
// The function in meanwhile runs after the recording and before Complete, and message gives the
// whole expected standard error text for the path.
struct GuardCase {
  const char* name;
  bool arm;
  bool record;
  bool complete;
  std::function<void(const std::filesystem::path&)> meanwhile;
  bool file_stays;
  std::function<std::string(const std::filesystem::path&)> message;
};

TEST(AdminConfigGuard, RemovesOnlyTheFileItWrote) {
  const auto nothing = [](const std::filesystem::path&) {};
  const auto silent = [](const std::filesystem::path&) { return std::string(); };
  const auto removed = [](const std::filesystem::path& path) {
    return "Removed the wizard-created admin configuration at " + path.string() +
           "; setup can be retried.\n" + kRemovedLines;
  };
  // Only an armed, recorded, uncompleted guard whose file is unchanged removes it. Unarmed and
  // completed guards print nothing; the remaining cases keep whatever is at the path and print the
  // notice. That includes "gone", where file_stays is false because the test itself removed the
  // file.
  const std::vector<GuardCase> cases = {
      {"unarmed", false, false, false, nothing, true, silent},
      {"completed", true, true, true, nothing, true, silent},
      {"unchanged", true, true, false, nothing, false, removed},
      {"not recorded", true, false, false, nothing, true, NoticeFor},
      {"edited", true, true, false,
       [](const std::filesystem::path& p) { WriteFile(p, AdminConfigText(kPassword) + "#\n"); },
       true, NoticeFor},
      {"replaced by a copy", true, true, false,
       [](const std::filesystem::path& p) {
         // The copy is written under a second name and then renamed over the first, so the path
         // gets another inode with the same content. Writing to the path directly would have kept
         // the recorded inode.
         WriteFile(p.string() + ".new", AdminConfigText(kPassword));
         std::filesystem::rename(p.string() + ".new", p);
       },
       true, NoticeFor},
      {"gone", true, true, false, [](const std::filesystem::path& p) { std::filesystem::remove(p); },
       false, NoticeFor},
      {"symlink", true, true, false,
       [](const std::filesystem::path& p) {
         // The link leads to the very file the guard recorded, so following it would find a
         // matching inode and content. The guard has to refuse the link itself, and it prints the
         // reason before the usual notice.
         std::filesystem::rename(p, p.string() + ".moved");
         std::filesystem::create_symlink(p.string() + ".moved", p);
       },
       true,
       [](const std::filesystem::path& p) {
         return "Could not verify the wizard-created admin configuration: Cannot verify the "
                "admin configuration: Too many levels of symbolic links\n" +
                NoticeFor(p);
       }},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.name);
    StandinHost host;
    const std::filesystem::path path = host.root() / "admin.conf";
    CapturedOutput captured;
    {
      // The roll-back happens in the guard's destructor, so this inner scope must close before the
      // captured output and the path are examined.
      AdminConfigGuard guard(path, PathTrust{});
      if (c.arm) guard.Arm();
      WriteFile(path, AdminConfigText(kPassword));
      if (c.record) guard.RecordSnapshot(ReadAdminConfiguration(path, PathTrust{}));
      c.meanwhile(path);
      if (c.complete) guard.Complete();
    }
    EXPECT_EQ(captured.Err(), c.message(path));
    EXPECT_EQ(captured.Out(), "");
    // symlink_status does not follow links, so a link at the path counts as something that stayed,
    // whatever it points at.
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path)), c.file_stays);
  }
}

TEST(AdminConfigGuard, RollsBackWhileAnExceptionPasses) {
  StandinHost host;
  const std::filesystem::path path = host.root() / "admin.conf";
  // Declared outside the try block so that the capture is still active when unwinding destroys the
  // guard and it writes its message.
  CapturedOutput captured;
  try {
    AdminConfigGuard guard(path, PathTrust{});
    guard.Arm();
    WriteFile(path, AdminConfigText(kPassword));
    guard.RecordSnapshot(ReadAdminConfiguration(path, PathTrust{}));
    // Leaving the block by this exception destroys the guard before the handler is entered, so
    // both checks below see the finished roll-back.
    throw std::runtime_error("later step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_THAT(captured.Err(), HasSubstr("Removed the wizard-created admin configuration"));
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace norvex
