// The web step "admin" and the terminal admin stage, with the real publishing tools and
// stand-ins for chown and systemctl.

#include <jansson.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "session/session_context.h"
#include "session/wizard_session.h"
#include "setup/admin_config.h"
#include "setup/ops_captured_output.h"
#include "setup/ops_files.h"
#include "setup/ops_private_mounts.h"
#include "setup/ops_step_events.h"
#include "setup/standin_host.h"
#include "setup/admin_operation.h"
#include "terminal/terminal_step_io.h"
#include "session/step_table.h"

namespace norvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using norvex::testing::CapturedOutput;
using norvex::testing::Event;
using norvex::testing::ModeOf;
using norvex::testing::ReadFile;
using norvex::testing::StandinHost;
using norvex::testing::StepEvents;
using norvex::testing::WriteFile;
using Lines = std::vector<std::vector<std::string>>;

// The order matches the arguments the publishing script receives after "admin.conf .", which the
// first web test checks as one string.
constexpr const char* kPublishTools[] = {"mktemp", "setfacl", "chmod", "cat", "ln", "rm"};
// Both front-ends are held to this exact text: the web step sends it as one output line, the
// terminal stage prints it with a newline after it.
constexpr const char* kDryRunNotice =
    "[preview] dry run: would create initial admin console configuration with a generated "
    "password.";

// Gives "" for a frame that does not parse, a missing key or a value that is not a string, because
// the jansson getters and json_decref accept null. The text is copied before json_decref, since
// the value pointer belongs to the parsed object.
std::string JsonText(const std::string& frame, const char* key) {
  json_error_t error;
  json_t* json = json_loads(frame.c_str(), 0, &error);
  const char* value = json_string_value(json_object_get(json, key));
  std::string text = value != nullptr ? value : "";
  json_decref(json);
  return text;
}

// Real sh and publishing tools; chown and systemctl record their calls.
class AdminHost {
 public:
  // The directory console is created but admin.conf is not, so each test starts in the state of a
  // first attempt. Tests that need another behaviour of a tool replace its entry afterwards.
  AdminHost() {
    host.LinkRealTool("sh");
    for (const char* tool : kPublishTools) host.LinkRealTool(tool);
    host.AddTool("chown");
    host.AddTool("systemctl");
    std::filesystem::create_directory(host.root() / "console");
    path = host.root() / "console" / "admin.conf";
  }

  // The password the wizard recorded with the admin file it created; empty when none.
  std::string RecordedPassword() {
    // The flag is tested before the password, so "" can mean that no file was recorded or that the
    // record has no password. Tests that must tell these apart read admin_created themselves.
    LockedSessionState state(wizard);
    return state->admin_created ? state->admin_password : "";
  }

  // Every recorded call except the publishing tools' (which are real).
  Lines Calls() const { return host.CommandLines(); }
  // The file appears by its bare name because the command runs inside the console directory. -h
  // makes chown act on a link itself and not on its target.
  Lines ChownAndRestart() const {
    return {{"chown", "-h", "root:norvex", "admin.conf"}, {"systemctl", "restart", "norvex-dir"}};
  }

  StandinHost host;
  std::filesystem::path path;
  WizardSession wizard;
};

// When CreateAdmin throws, status keeps its -1 and error holds the message. When it returns, error
// stays empty and status is its result.
struct WebAdminRun {
  int status = -1;
  std::string error;
  std::vector<Event> events;
  std::string err;  // the program's standard error meanwhile

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const Event& event : events) {
      if (event.type == "output") lines.push_back(event.line);
    }
    return lines;
  }
  // The pointer leads into this run's events, so it is valid as long as the run is neither changed
  // nor destroyed. The first web test relies on its address to tell this event from the others.
  const Event* Credentials() const {
    for (const Event& event : events) {
      if (event.type == "admin_credentials") return &event;
    }
    return nullptr;
  }
};

// The setup context and the event channel are new for each call, while the wizard session and the
// file belong to the AdminHost. A second call with the same host is therefore a repeated step, and
// a call with a new host is a first attempt.
WebAdminRun RunCreateAdmin(AdminHost& admin, bool dry_run, bool loopback = true) {
  SetupContext setup(dry_run);
  SessionContext ctx{setup, admin.wizard, loopback, admin.host.root() / "marker", admin.path};
  StepEvents events;
  WebAdminRun run;
  CapturedOutput captured;
  try {
    run.status = CreateAdmin(events.codec(), ctx);
  } catch (const std::exception& error) {
    run.error = error.what();
  }
  run.err = captured.Err();
  // Collected outside the try block, so the events sent before an exception are kept and tests can
  // check what the browser had already been told.
  run.events = events.Collect();
  return run;
}

TEST(CreateAdmin, FirstAttemptPublishesRecordsAndHandsTheLoopbackBrowserThePassword) {
  AdminHost admin;
  const WebAdminRun run = RunCreateAdmin(admin, false);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.status, 0);
  const Event* credentials = run.Credentials();
  ASSERT_NE(credentials, nullptr);
  const std::string password = JsonText(credentials->text, "password");
  EXPECT_EQ(password.size(), 32u);
  EXPECT_EQ(JsonText(credentials->text, "username"), "admin");
  EXPECT_EQ(ReadFile(admin.path), AdminConfigText(password));
  EXPECT_EQ(ModeOf(admin.path), 0640u);
  EXPECT_EQ(admin.RecordedPassword(), password);
  // The exact comparison covers the order as well: the group is set before the service restarts.
  // The publishing tools are real and leave no record here.
  EXPECT_EQ(admin.Calls(), admin.ChownAndRestart());
  const std::vector<std::string> lines = run.Lines();
  // The four lines are the check that no file exists, the publishing script, the chown and the
  // restart, in that order.
  ASSERT_EQ(lines.size(), 4u);
  // Every command on the file runs in its checked directory and names the file there.
  const std::string in = "$ cd " + admin.path.parent_path().string() + " && ";
  EXPECT_EQ(lines[0], in + "sh -c 'test ! -e \"$1\"' norvex-setup admin.conf");
  // rfind with position 0 can match at the start alone, so this is a prefix test. With sh -c the
  // word after the script is $0, so here norvex-setup is $0, admin.conf is $1, "." is $2 and
  // mktemp is $3, the argument the script looks at first.
  EXPECT_EQ(lines[1].rfind(in + "sh -c 'if [ -z \"$3\" ]", 0), 0u);
  EXPECT_THAT(lines[1], HasSubstr("' norvex-setup admin.conf . mktemp setfacl chmod cat ln rm"));
  EXPECT_EQ(lines[2], in + "chown -h root:norvex admin.conf");
  EXPECT_EQ(lines[3], "$ systemctl restart norvex-dir");
  // The credentials event is the one place where a loopback browser may see the password. It is
  // skipped by address, so a second event of the same type that carried the password would still
  // fail.
  for (const Event& event : run.events) {
    if (&event != credentials) {
      EXPECT_THAT(event.text, Not(HasSubstr(password)));
    }
  }
  EXPECT_THAT(run.err, Not(HasSubstr(password)));
}

// With loopback false the password goes to the program's standard error, and the browser gets a
// flag saying so. The whole event text is compared, so an added password field would fail too.
TEST(CreateAdmin, RemoteBrowserGetsTheTerminalForm) {
  AdminHost admin;
  const WebAdminRun run = RunCreateAdmin(admin, false, false);
  ASSERT_EQ(run.status, 0) << run.error;
  const std::string password = admin.RecordedPassword();
  // The length is asserted before the searches below, since an empty password is a substring of
  // any text and would make them meaningless.
  ASSERT_EQ(password.size(), 32u);
  ASSERT_NE(run.Credentials(), nullptr);
  EXPECT_EQ(run.Credentials()->text,
            "{\"type\":\"admin_credentials\",\"username\":\"admin\","
            "\"password_printed_to_terminal\":true}");
  for (const Event& event : run.events) EXPECT_THAT(event.text, Not(HasSubstr(password)));
  EXPECT_EQ(run.err, "\nNorvex WebUI admin credentials:\n  Username: admin\n  Password: " +
                         password + "\n\n");
}

TEST(CreateAdmin, RepeatedStepResumesWithoutWritingAgain) {
  AdminHost admin;
  ASSERT_EQ(RunCreateAdmin(admin, false).status, 0);
  const std::string password = admin.RecordedPassword();
  struct stat before {};
  ASSERT_EQ(stat(admin.path.c_str(), &before), 0);

  const WebAdminRun again = RunCreateAdmin(admin, false);
  EXPECT_EQ(again.status, 0) << again.error;
  // Neither the existence check nor the publishing script shows up here: a resumed step announces
  // itself and then repeats just the chown and the restart, which may not have succeeded the first
  // time.
  EXPECT_EQ(again.Lines(),
            (std::vector<std::string>{"Resuming wizard-created admin configuration.",
                                      "$ cd " + admin.path.parent_path().string() +
                                          " && chown -h root:norvex admin.conf",
                                      "$ systemctl restart norvex-dir"}));
  ASSERT_NE(again.Credentials(), nullptr);
  EXPECT_EQ(JsonText(again.Credentials()->text, "password"), password);
  struct stat after {};
  ASSERT_EQ(stat(admin.path.c_str(), &after), 0);
  // The same inode shows that the file was not replaced by a new one with equal content, which
  // comparing the text could not tell.
  EXPECT_EQ(after.st_ino, before.st_ino);
  // Two runs with one chown and one restart each make four calls.
  EXPECT_EQ(admin.Calls().size(), 4u);
}

// Each case changes the published file between two attempts. The second attempt has to throw
// before it sends any output line, so no command is even announced, and the saved password is not
// handed out for a file it may no longer match.
TEST(CreateAdmin, ResumeRefusesAnEditedOrMissingFile) {
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
    std::string error;
  } cases[] = {
      {"edited",
       [](const std::filesystem::path& p) { WriteFile(p, ReadFile(p) + "# mine\n"); },
       "The wizard-created admin configuration changed; refusing to chown, restart, or return "
       "its saved password."},
      {"removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); },
       "The wizard-created admin configuration is missing; refusing to resume."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AdminHost admin;
    ASSERT_EQ(RunCreateAdmin(admin, false).status, 0);
    c.change(admin.path);
    // Taken after the change, so it holds the edited text, or "" for the removed file. If the
    // second attempt recreated a removed file with content, the comparison at the end would fail
    // against this "".
    const std::string left = std::filesystem::exists(admin.path) ? ReadFile(admin.path) : "";
    const WebAdminRun again = RunCreateAdmin(admin, false);
    EXPECT_EQ(again.error, c.error);
    EXPECT_EQ(again.Credentials(), nullptr);
    EXPECT_THAT(again.Lines(), IsEmpty());
    EXPECT_EQ(admin.Calls(), admin.ChownAndRestart());  // only the first attempt's
    if (std::filesystem::exists(admin.path)) {
      EXPECT_EQ(ReadFile(admin.path), left);
    }
  }
}

// What someone able to write in the console directory can do between the publishing and
// the chown: replace the published file. The stand-in chown makes that move first, then
// runs the real chown with the group norvex stood in for by nogroup (65534).
struct SwapBeforeChown {
  const char* name;
  std::string (*move)(const std::filesystem::path& path, const std::filesystem::path& victim);
  // The failure expected from both front-ends, compared in full.
  std::string error;
};

// The two swaps need different defences. A link is met when the file is opened: "Too many levels
// of symbolic links" is the text of ELOOP, which open with O_NOFOLLOW gives for a link. The copy
// is a regular file with the same bytes but another inode, so comparing content alone would not
// notice it.
const SwapBeforeChown kSwaps[] = {
    {"a link to another file",
     [](const std::filesystem::path& path, const std::filesystem::path& victim) {
       return "/bin/ln -sfn -- '" + victim.string() + "' '" + path.string() + "'";
     },
     "Cannot verify the admin configuration: Too many levels of symbolic links"},
    {"a copy of the file",
     [](const std::filesystem::path& path, const std::filesystem::path&) {
       return "/bin/cp -- '" + path.string() + "' '" + path.string() + ".copy' && /bin/mv -f -- '" +
              path.string() + ".copy' '" + path.string() + "'";
     },
     "The wizard-created admin configuration changed; refusing to chown, restart, or return "
     "its saved password."},
};

// Returns the victim file, root's and in group root, that the swap may point at.
std::filesystem::path PlantSwapBeforeChown(AdminHost& admin, const SwapBeforeChown& swap) {
  const std::filesystem::path victim = admin.host.root() / "victim";
  WriteFile(victim, "not the admin configuration\n");
  admin.host.AddTool("chown", swap.move(admin.path, victim) +
                                  " || exit 1\n"
                                  "for a; do shift; case $a in root:norvex) set -- \"$@\" 0:65534;; "
                                  "*) set -- \"$@\" \"$a\";; esac; done\n"
                                  "exec /bin/chown \"$@\"");
  return victim;
}

// lstat reports on a link itself and not on its target. A failed lstat gives the largest gid_t,
// which differs from group 0, so a victim that has vanished fails the check as well.
gid_t GroupOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_gid : static_cast<gid_t>(-1);
}

TEST(CreateAdmin, RecordWithoutPasswordCannotResume) {
  AdminHost admin;
  {
    // The inner block ends this access to the session state before the step runs, because the step
    // works on the same wizard session.
    LockedSessionState state(admin.wizard);
    state->admin_created = true;
  }
  EXPECT_EQ(RunCreateAdmin(admin, false).error,
            "Cannot resume admin configuration without its generated password.");
  EXPECT_THAT(admin.Calls(), IsEmpty());
}

TEST(CreateAdmin, FailedPublishingRecordsNothing) {
  AdminHost admin;
  std::filesystem::remove(admin.host.bin() / "ln");
  const WebAdminRun run = RunCreateAdmin(admin, false);
  // The publishing script's own exit code becomes the step's status. 127 is the shell's usual code
  // for a command that was not found.
  EXPECT_EQ(run.status, 127);
  EXPECT_THAT(run.Lines(),
              ::testing::Contains("mktemp, setfacl, chmod, cat, ln, and rm are required to create "
                                "the admin configuration"));
  EXPECT_EQ(admin.RecordedPassword(), "");
  EXPECT_FALSE(std::filesystem::exists(admin.path));
  EXPECT_EQ(run.Credentials(), nullptr);
  EXPECT_THAT(admin.Calls(), IsEmpty());
}

// Once the file is in place its password must be recorded, even though the step fails. Without the
// record, a repeated step would take the file for someone else's and refuse it, and nobody would
// know the password inside.
TEST(CreateAdmin, PublishedFileIsRecordedEvenWhenCleanupFails) {
  AdminHost admin;
  // The entry is removed before the stub is written, because writing through a link would change
  // the tool it points to. The stub then needs its execute permission, which a newly written file
  // does not have.
  std::filesystem::remove(admin.host.bin() / "rm");
  WriteFile(admin.host.bin() / "rm", "#!/bin/sh\nexit 1\n");
  std::filesystem::permissions(admin.host.bin() / "rm", std::filesystem::perms::owner_all);
  const WebAdminRun run = RunCreateAdmin(admin, false);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.Lines(), ::testing::Contains("admin configuration was published but temporary "
                                             "cleanup failed"));
  const std::string password = admin.RecordedPassword();
  ASSERT_EQ(password.size(), 32u);
  EXPECT_EQ(ReadFile(admin.path), AdminConfigText(password));
  EXPECT_EQ(run.Credentials(), nullptr);
  // The failed cleanup stops the step before the chown and the restart, although the file itself
  // is complete.
  EXPECT_THAT(admin.Calls(), IsEmpty());
}

// The file has to appear after the existence check has passed and before the publishing puts its
// own in place. Since mktemp runs between the two, its stub creates the other file and then
// continues as the real mktemp, which hits that moment on every run.
TEST(CreateAdmin, FileAppearingBeforeThePublishIsNeitherReplacedNorRecorded) {
  AdminHost admin;
  std::filesystem::remove(admin.host.bin() / "mktemp");
  WriteFile(admin.host.bin() / "mktemp", "#!/bin/sh\nprintf theirs > '" + admin.path.string() +
                                             "'\nexec /usr/bin/mktemp \"$@\"\n");
  std::filesystem::permissions(admin.host.bin() / "mktemp", std::filesystem::perms::owner_all);
  const WebAdminRun run = RunCreateAdmin(admin, false);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.Lines(), ::testing::Contains("admin configuration already exists or could not "
                                               "be published"));
  EXPECT_EQ(ReadFile(admin.path), "theirs");
  EXPECT_EQ(admin.RecordedPassword(), "");
  EXPECT_EQ(run.Credentials(), nullptr);
  EXPECT_THAT(admin.Calls(), IsEmpty());
}

TEST(CreateAdmin, FailingRestartEndsTheStepWithoutCredentials) {
  AdminHost admin;
  admin.host.AddTool("systemctl", "exit 3");
  const WebAdminRun run = RunCreateAdmin(admin, false);
  // systemctl exits with 3 but the step returns 1: unlike the publishing script's code, this one
  // is not passed on.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.Credentials(), nullptr);
  EXPECT_EQ(admin.Calls(), admin.ChownAndRestart());
}

TEST(CreateAdmin, DryRunPreviewsWithoutPassword) {
  AdminHost admin;
  const WebAdminRun run = RunCreateAdmin(admin, true);
  EXPECT_EQ(run.status, 0) << run.error;
  const std::vector<std::string> lines = run.Lines();
  // Three commands with one notice each: the publishing script has its own notice, while the chown
  // and the restart share the general one. The existence check is not among the lines.
  ASSERT_EQ(lines.size(), 6u);
  // The preview is built with a null password, so the line can be compared exactly without knowing
  // any generated value.
  EXPECT_EQ(lines[0], "$ " + CommandPreview(AdminConfigWriteCommand(admin.path, nullptr)));
  EXPECT_EQ(lines[1], kDryRunNotice);
  EXPECT_EQ(lines[2], "$ cd " + admin.path.parent_path().string() +
                          " && chown -h root:norvex admin.conf");
  EXPECT_EQ(lines[3], "[preview] dry run: command not executed.");
  EXPECT_EQ(lines[4], "$ systemctl restart norvex-dir");
  EXPECT_EQ(lines[5], "[preview] dry run: command not executed.");
  ASSERT_NE(run.Credentials(), nullptr);
  EXPECT_EQ(run.Credentials()->text,
            "{\"type\":\"admin_credentials\",\"username\":\"admin\",\"dry_run\":true}");
  EXPECT_EQ(run.events.back().type, "admin_credentials");
  EXPECT_FALSE(std::filesystem::exists(admin.path));
  EXPECT_THAT(admin.Calls(), IsEmpty());
  // The flag is read directly, because RecordedPassword would also return "" for a record that was
  // made without a password.
  LockedSessionState state(admin.wizard);
  EXPECT_FALSE(state->admin_created);
}

TEST(CreateAdmin, DefaultPathInPrivateMounts) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  AdminHost admin;
  const std::filesystem::path path = DefaultAdminConfigPath();
  const bool host_had_norvex = std::filesystem::exists("/etc/norvex");
  StepEvents events;
  // The file exists at its default path just inside these mounts, so it is checked within the
  // callback. The result tells which check failed: 1 for the step, 2 for the password or the
  // content, 3 for the mode.
  const int status = norvex::testing::RunWithPrivateMounts({"/etc/norvex"}, {}, [&] {
    std::filesystem::create_directories(path.parent_path());
    SetupContext setup(false);
    SessionContext ctx{setup, admin.wizard, true, "/var/lib/norvex/.catalog-initialized", path};
    if (CreateAdmin(events.codec(), ctx) != 0) return 1;
    const std::string password = admin.RecordedPassword();
    if (password.size() != 32 || ReadFile(path) != AdminConfigText(password)) return 2;
    return ModeOf(path) == 0640 ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
  // Compared with the state before the run, because the machine running the tests may have its own
  // /etc/norvex.
  EXPECT_EQ(std::filesystem::exists("/etc/norvex"), host_had_norvex);
  EXPECT_EQ(admin.Calls(), (Lines{{"chown", "-h", "root:norvex", "admin.conf"},
                                  {"systemctl", "restart", "norvex-dir"}}));
}

// A console directory that is a link, or below a directory that another user owns, is
// refused by both front-ends before anything is written or run.
TEST(CreateAdmin, UnsafeConsoleDirectoryIsRefusedBeforeAnythingIsWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  constexpr uid_t kOtherUser = 65534;
  const std::filesystem::path path = DefaultAdminConfigPath();
  const std::filesystem::path console = path.parent_path();
  // The place where the file would land if the linked console directory were followed.
  const std::filesystem::path target = "/etc/norvex/elsewhere";
  const struct {
    const char* name;
    std::function<void()> build;
    std::string refusal;
  } cases[] = {
      {"a linked console directory",
       [&] {
         std::filesystem::create_directories(console.parent_path());
         std::filesystem::create_directories(target);
         std::filesystem::create_directory_symlink(target, console);
       },
       "Refusing to write in " + console.string() + ": " + console.string() +
           " is a symbolic link."},
      {"a directory of another user",
       [&] {
         std::filesystem::create_directories(console);
         // The link does not exist in this case, but the check after the attempt calls is_empty on
         // the target, which throws for a path that does not exist.
         std::filesystem::create_directories(target);
         // The parent changes owner and console itself does not, so the refusal shows that the
         // directories above are examined too. The expected message names the parent.
         if (::chown(console.parent_path().c_str(), kOtherUser, kOtherUser) != 0) {
           throw std::runtime_error("chown");
         }
       },
       "Refusing to write in " + console.string() + ": " + console.parent_path().string() +
           " belongs to user 65534."},
  };
  for (const auto& c : cases) {
    for (const bool web : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (web ? ", web" : ", terminal"));
      AdminHost admin;
      StepEvents events;
      CapturedOutput captured;
      const int status = norvex::testing::RunWithPrivateMounts({"/etc/norvex"}, {}, [&] {
        // Built inside the private mounts, so the links and the changed owner do not reach the
        // real /etc/norvex.
        c.build();
        SetupContext setup(false);
        std::string error;
        try {
          if (web) {
            SessionContext ctx{setup, admin.wizard, true, "/var/lib/norvex/.catalog-initialized", path};
            CreateAdmin(events.codec(), ctx);
          } else {
            // The guard is created inside the try block, so a refusal counts whether its
            // constructor or CreateAdminConfig raises it.
            AdminConfigGuard guard(path, setup.path_trust());
            terminal::TerminalStepIo io(setup, terminal::StandardStreams(), {});
            std::string password;
            CreateAdminConfig(io, path, guard, password);
          }
        } catch (const std::exception& caught) {
          error = caught.what();
        }
        if (error != c.refusal) {
          // Standard error is captured at this point; the text reappears as the message of the
          // status check after the callback. Result 1 means a wrong or absent refusal, 2 a file in
          // the link's target, 3 an entry at the configured path.
          std::cerr << "refusal: " << error << "\n";
          return 1;
        }
        if (!std::filesystem::is_empty(target)) return 2;
        // symlink_status does not follow a link in the last position, so even a dangling link
        // named admin.conf would count as something written.
        return std::filesystem::exists(std::filesystem::symlink_status(path)) ? 3 : 0;
      });
      EXPECT_EQ(status, 0) << captured.Err();
      EXPECT_THAT(admin.Calls(), IsEmpty());
      for (const Event& event : events.Collect()) EXPECT_NE(event.type, "output") << event.text;
      LockedSessionState state(admin.wizard);
      EXPECT_FALSE(state->admin_created);
    }
  }
}

// The terminal admin stage with its guard.
struct TerminalAdminRun {
  bool ok = false;
  std::string error;
  std::string password;
  std::string out, err;
};

// The inner block is what makes the rollback visible: the guard does its work when it is destroyed
// there, and the output is read after that. The guard is declared outside the try block, so it
// outlives an exception and acts after the error has been stored.
TerminalAdminRun RunTerminalAdmin(const AdminHost& admin, bool dry_run, bool complete,
                                  const std::vector<std::string>& secrets = {}) {
  TerminalAdminRun run;
  CapturedOutput captured;
  {
    SetupContext setup(dry_run);
    AdminConfigGuard guard(admin.path, PathTrust{});
    try {
      terminal::TerminalStepIo io(setup, terminal::StandardStreams(), secrets);
      run.ok = CreateAdminConfig(io, admin.path, guard, run.password) == 0;
    } catch (const std::exception& error) {
      run.error = error.what();
    }
    // Completing the guard tells it to keep the file. Passing complete as false plays a setup in
    // which this stage succeeded and a later one did not.
    if (run.ok && complete) guard.Complete();
  }
  run.out = captured.Out();
  run.err = captured.Err();
  return run;
}

// The guard's text for a file it does not remove. It says "may have been created" because it is
// also printed when the publishing failed and no file exists.
std::string RollbackNotice(const std::filesystem::path& path) {
  return "Setup did not complete. An admin configuration may have been created at " +
         path.string() +
         ".\nIf it exists, inspect and securely back it up before moving it out of the Norvex "
         "configuration directory to retry; setup will not overwrite it.\nInstalled packages "
         "and other changes were not rolled back.\n";
}

TEST(TerminalAdminStage, WritesTheFileAndKeepsItWhenTheFlowCompletes) {
  AdminHost admin;
  const TerminalAdminRun run = RunTerminalAdmin(admin, false, true);
  ASSERT_TRUE(run.ok) << run.err << run.error;
  ASSERT_EQ(run.password.size(), 32u);
  EXPECT_EQ(ReadFile(admin.path), AdminConfigText(run.password));
  EXPECT_EQ(admin.Calls(), admin.ChownAndRestart());
  // The stage prints nothing of its own on success: the password comes back through the reference
  // argument, and showing it is left to the caller.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

// The stage itself succeeds, so run.ok is true, but the guard is never completed and takes the
// file away. That lets a retry pass the check for an existing file.
TEST(TerminalAdminStage, IncompleteFlowRemovesTheFileItWrote) {
  AdminHost admin;
  const TerminalAdminRun run = RunTerminalAdmin(admin, false, false);
  ASSERT_TRUE(run.ok);
  EXPECT_FALSE(std::filesystem::exists(admin.path));
  EXPECT_EQ(run.err, "Removed the wizard-created admin configuration at " + admin.path.string() +
                         "; setup can be retried.\nInstalled packages and other changes were "
                         "not rolled back.\n");
}

TEST(TerminalAdminStage, FailedPublishingPrintsTheNoticeWithoutThePassword) {
  AdminHost admin;
  std::filesystem::remove(admin.host.bin() / "setfacl");
  const TerminalAdminRun run = RunTerminalAdmin(admin, false, false);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.out,
            "mktemp, setfacl, chmod, cat, ln, and rm are required to create the admin "
            "configuration\n");
  // The failure line names the script by what it does; the password travelled on standard
  // input only.
  EXPECT_EQ(run.err, "Command failed (exit 127): admin configuration write script\n" +
                         RollbackNotice(admin.path));
  EXPECT_FALSE(std::filesystem::exists(admin.path));
  EXPECT_THAT(admin.Calls(), IsEmpty());
}

// The file was published but the script reported failure, so the guard leaves it in place and
// prints the notice. Compare the failed restart below, where the script had succeeded and the file
// is removed.
TEST(TerminalAdminStage, FailedCleanupLeavesThePublishedFileWithTheNotice) {
  AdminHost admin;
  std::filesystem::remove(admin.host.bin() / "rm");
  WriteFile(admin.host.bin() / "rm", "#!/bin/sh\nexit 1\n");
  std::filesystem::permissions(admin.host.bin() / "rm", std::filesystem::perms::owner_all);
  const TerminalAdminRun run = RunTerminalAdmin(admin, false, false);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.out, "admin configuration was published but temporary cleanup failed\n");
  EXPECT_THAT(run.err, HasSubstr(RollbackNotice(admin.path)));
  EXPECT_THAT(run.err, Not(HasSubstr("Removed the wizard-created")));
  EXPECT_TRUE(std::filesystem::exists(admin.path));
  EXPECT_THAT(admin.Calls(), IsEmpty());
}

TEST(TerminalAdminStage, FailedRestartRollsBackAndNeverShowsThePassword) {
  AdminHost admin;
  admin.host.AddTool("systemctl", "echo 'restart failed'; exit 1");
  const TerminalAdminRun run = RunTerminalAdmin(admin, false, false);
  EXPECT_FALSE(run.ok);
  // The password is not given to the caller after a failure, since the file it belongs to is about
  // to be removed.
  EXPECT_EQ(run.password, "");
  EXPECT_EQ(run.out, "restart failed\n");
  EXPECT_EQ(run.err, "Command failed (exit 1): systemctl restart norvex-dir\n"
                     "Removed the wizard-created admin configuration at " +
                         admin.path.string() +
                         "; setup can be retried.\nInstalled packages and other changes were "
                         "not rolled back.\n");
  EXPECT_FALSE(std::filesystem::exists(admin.path));
}

TEST(TerminalAdminStage, ToolOutputIsRedactedWithTheSubscriptionAndTheNewPassword) {
  AdminHost admin;
  admin.host.AddTool("systemctl", "echo 'login sub-login password sub-pass'; cat '" +
                                      admin.path.string() + "'");
  // The flow is completed here so that the file remains and can be compared at the end: redaction
  // must change the output and not the file.
  const TerminalAdminRun run =
      RunTerminalAdmin(admin, false, true, {"sub-login", "sub-pass"});
  ASSERT_TRUE(run.ok) << run.err << run.error;
  ASSERT_EQ(run.password.size(), 32u);
  EXPECT_THAT(run.out, HasSubstr("login [redacted] password [redacted]\n"));
  for (const std::string& secret : {std::string("sub-login"), std::string("sub-pass"),
                                    run.password}) {
    EXPECT_THAT(run.out + run.err, Not(HasSubstr(secret)));
  }
  EXPECT_EQ(ReadFile(admin.path), AdminConfigText(run.password));
}

TEST(TerminalAdminStage, FileNotAsWrittenIsAnErrorAndStays) {
  AdminHost admin;
  // A cat that writes something else than its input.
  std::filesystem::remove(admin.host.bin() / "cat");
  // The stub reads all its input before writing, so the sender does not meet a closed pipe and the
  // script succeeds. The wrong content is then found by checking the file and not through an exit
  // code.
  WriteFile(admin.host.bin() / "cat", "#!/bin/sh\n/bin/cat >/dev/null; echo other\n");
  std::filesystem::permissions(admin.host.bin() / "cat", std::filesystem::perms::owner_all);
  const TerminalAdminRun run = RunTerminalAdmin(admin, false, false);
  EXPECT_EQ(run.error, "The admin configuration was not written as expected.");
  EXPECT_EQ(run.err, RollbackNotice(admin.path));
  // The guard does not remove a file whose content is not what the stage meant to write; it prints
  // the notice and leaves the file for inspection.
  EXPECT_EQ(ReadFile(admin.path), "other\n");
  EXPECT_THAT(admin.Calls(), IsEmpty());
}

TEST(TerminalAdminStage, DryRunPreviewsWithoutPasswordOrRollback) {
  AdminHost admin;
  const TerminalAdminRun run = RunTerminalAdmin(admin, true, false);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.password, "");
  EXPECT_EQ(run.out, "[preview] " + CommandPreview(AdminConfigWriteCommand(admin.path, nullptr)) + "\n" +
                         kDryRunNotice + "\n[preview] cd " + admin.path.parent_path().string() +
                         " && chown -h root:norvex admin.conf" +
                         "\n[preview] systemctl restart norvex-dir\n");
  // The guard is not completed here either, yet it stays silent: in a dry run there is no file to
  // remove or to warn about.
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(std::filesystem::exists(admin.path));
  EXPECT_THAT(admin.Calls(), IsEmpty());
}

// The same scenarios through either front-end: what the user is told and whether a
// password was handed out.
enum class FrontEnd { Web, Terminal };

struct AdminOutcome {
  bool ok = false;
  std::string failure;  // the error raised, else what the terminal wrote on standard error
  bool password_handed_out = false;
};

// Brings both front-ends to one form. A web step that returns a nonzero status without throwing
// gives an empty failure. For the terminal a raised error comes first, so a rollback notice on
// standard error does not get into the comparison; otherwise one trailing newline is cut so that
// the text can match a message without one.
AdminOutcome RunAdminThrough(FrontEnd front_end, AdminHost& admin) {
  if (front_end == FrontEnd::Web) {
    const WebAdminRun run = RunCreateAdmin(admin, false);
    return {run.status == 0 && run.error.empty(), run.error, run.Credentials() != nullptr};
  }
  const TerminalAdminRun run = RunTerminalAdmin(admin, false, false);
  std::string failure = run.error;
  if (failure.empty() && run.err.ends_with("\n")) failure = run.err.substr(0, run.err.size() - 1);
  return {run.ok, failure, !run.password.empty()};
}

constexpr FrontEnd kFrontEnds[] = {FrontEnd::Web, FrontEnd::Terminal};

TEST(AdminThroughEitherFrontEnd, ExistingFileIsRefusedAndKeptBeforeAnyPassword) {
  for (const FrontEnd front_end : kFrontEnds) {
    SCOPED_TRACE(front_end == FrontEnd::Web ? "web" : "terminal");
    AdminHost admin;
    // An empty file is enough: the refusal depends on the file being there and not on its content.
    WriteFile(admin.path, "");
    const AdminOutcome outcome = RunAdminThrough(front_end, admin);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failure, OverwriteRefusalMessage({admin.path.string()}));
    EXPECT_FALSE(outcome.password_handed_out);
    EXPECT_EQ(admin.RecordedPassword(), "");  // the web session recorded nothing either
    EXPECT_EQ(ReadFile(admin.path), "");
    EXPECT_THAT(admin.Calls(), IsEmpty());
  }
}

TEST(AdminThroughEitherFrontEnd, FileSwappedBeforeTheChownIsNeitherFollowedNorRestarted) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's group needs root";
  for (const FrontEnd front_end : kFrontEnds) {
    for (const SwapBeforeChown& swap : kSwaps) {
      SCOPED_TRACE(std::string(front_end == FrontEnd::Web ? "web, " : "terminal, ") + swap.name);
      AdminHost admin;
      const std::filesystem::path victim = PlantSwapBeforeChown(admin, swap);
      const AdminOutcome outcome = RunAdminThrough(front_end, admin);
      EXPECT_FALSE(outcome.ok);
      EXPECT_EQ(outcome.failure, swap.error);
      // Had the chown followed the link, the victim would now be in group 65534.
      EXPECT_EQ(GroupOf(victim), 0u) << "the chown followed the link";
      EXPECT_FALSE(outcome.password_handed_out);
      // Asserted before the index below, which needs at least one call. The single call is the
      // chown; a second one would mean the restart went ahead with a swapped file.
      ASSERT_EQ(admin.Calls().size(), 1u) << "the director was restarted";
      EXPECT_EQ(admin.Calls()[0][0], "chown");
    }
  }
}

}  // namespace
}  // namespace norvex
