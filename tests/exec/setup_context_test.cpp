/*
 * Drives the PATH search and SetupContext against real files: finding tools, listing the missing
 * ones, caching resolved paths, running commands and handling temporary scripts. Many cases point
 * PATH at private directories with small scripts, so the result does not depend on what the host
 * has installed. The flag given to SetupContext selects the dry run, in which commands are
 * announced and completed but not run. Environment and working directory belong to the whole
 * process, so the cases change them through scoped objects. The last part works on /tmp itself,
 * and some of its cases need root.
 */
#include "exec/setup_context.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/path_lookup.h"
#include "exec/exec_test_support.h"

namespace norvex {
namespace {

using testing::CollectInto;
using testing::Line;
using testing::ScopedEnv;
using testing::TempDir;

constexpr const char kTool[] = "norvex-test-tool";
// The cases look this file up or print its path but do not run it. What counts is the mode it is
// written with, 0755 or 0644.
constexpr const char kScript[] = "#!/bin/sh\nexit 0\n";

// ---------------------------------------------------------------------------------------
// FindOnPath

struct PathCase {
  // Also becomes the last part of the test's name, so it must be unique in the table and free of
  // spaces and punctuation.
  std::string name;
  // Entries of PATH; "<a>" and "<b>" stand for two private directories.
  std::optional<std::string> path;
  // What the two directories hold under the tool's name: "tool", "plain" (not
  // executable), "dir" or nothing.
  std::string in_a;
  std::string in_b;
  // Only the directory is given; the test adds the slash and the tool's name.
  std::string expected;  // "<a>", "<b>" or "" for not found
};

// GoogleTest finds this overload by the argument's type and prints the name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class FindOnPathTest : public ::testing::TestWithParam<PathCase> {};

std::string Substitute(std::string text, const std::string& a, const std::string& b) {
  for (const auto& [marker, value] : {std::pair{std::string("<a>"), a}, std::pair{std::string("<b>"), b}}) {
    // The search starts from the beginning after each replacement, so a marker may occur more than
    // once. It ends only because the values, paths of temporary directories, do not contain a
    // marker themselves. With /t/a and /t/b, "<a>::<b>" becomes "/t/a::/t/b".
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
      text.replace(at, marker.size(), value);
    }
  }
  return text;
}

void Place(const TempDir& dir, const std::string& subdir, const std::string& kind) {
  const std::string name = subdir + "/" + kTool;
  if (kind == "tool") {
    dir.WriteFile(name, kScript, 0755);
  } else if (kind == "plain") {
    dir.WriteFile(name, kScript, 0644);
  } else if (kind == "dir") {
    // A directory with mode 0755 has its execute bits set, so a search that looked only at those
    // bits would wrongly take it for the tool.
    std::filesystem::create_directories(dir.path() / name);
    ::chmod((dir.path() / name).c_str(), 0755);
  } else {
    // Any other kind, the empty string included, leaves an empty directory, so the PATH entry
    // exists but holds nothing.
    std::filesystem::create_directories(dir.path() / subdir);
  }
}

TEST_P(FindOnPathTest, SearchesTheEntriesInOrder) {
  const PathCase& c = GetParam();
  TempDir dir;
  Place(dir, "a", c.in_a);
  Place(dir, "b", c.in_b);
  const std::string a = (dir.path() / "a").string();
  const std::string b = (dir.path() / "b").string();
  std::optional<std::string> path;
  // Without a value PATH is unset, which is a different case from a PATH that is set to an empty
  // string.
  if (c.path) path = Substitute(*c.path, a, b);
  ScopedEnv env("PATH", path);
  const std::optional<std::string> found = FindOnPath(kTool);
  if (c.expected.empty()) {
    // The message is evaluated only when the check fails, and then the optional has a value to
    // dereference.
    EXPECT_FALSE(found) << *found;
  } else {
    // Compares the optional itself, so a tool that was not found is reported as a mismatch and
    // nothing empty is dereferenced.
    EXPECT_EQ(found, Substitute(c.expected, a, b) + "/" + kTool);
  }
}

// Unset and Empty have the tool in both directories, so only PATH can be the cause of finding
// nothing. DoubledColonIgnored leaves the first directory empty, which makes the search pass the
// empty middle entry before it reaches the second.
INSTANTIATE_TEST_SUITE_P(
    Paths, FindOnPathTest,
    ::testing::Values(
        PathCase{"Unset", std::nullopt, "tool", "tool", ""},
        PathCase{"Empty", "", "tool", "tool", ""},
        PathCase{"FirstEntryWins", "<a>:<b>", "tool", "tool", "<a>"},
        PathCase{"EmptyEntriesIgnored", ":<b>:", "", "tool", "<b>"},
        PathCase{"DoubledColonIgnored", "<a>::<b>", "", "tool", "<b>"},
        PathCase{"DirectorySkipped", "<a>:<b>", "dir", "tool", "<b>"},
        PathCase{"NonExecutableSkipped", "<a>:<b>", "plain", "tool", "<b>"},
        PathCase{"NothingUsable", "<a>:<b>", "plain", "dir", ""}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// Restores the working directory after a test changed it.
class ScopedWorkingDirectory {
 public:
  // The old directory is read in the initialiser list, which runs before the body changes to the
  // new one.
  explicit ScopedWorkingDirectory(const std::filesystem::path& to)
      : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(to);
  }
  // The old directory must still exist here: current_path throws on failure, and an exception
  // leaving a destructor ends the program.
  ~ScopedWorkingDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST(FindOnPathRelativeTest, RelativeEntryStaysRelativeAndEmptyEntryIsNotTheCurrentDirectory) {
  TempDir dir;
  dir.WriteFile(std::string("rel/") + kTool, kScript, 0755);
  // This copy lies in the working directory itself. Without it the case with PATH ":" would find
  // nothing even if an empty entry did mean the current directory.
  dir.WriteFile(kTool, kScript, 0755);
  // Declared after the temporary directory and so destroyed before it: the process has left the
  // directory by the time that object goes.
  ScopedWorkingDirectory cwd(dir.path());
  {
    ScopedEnv env("PATH", "rel");
    // The result is the entry joined to the name and is not made absolute, so it holds only while
    // the working directory stays the same.
    EXPECT_EQ(FindOnPath(kTool), std::string("rel/") + kTool);
  }
  {
    ScopedEnv env("PATH", ":");
    EXPECT_FALSE(FindOnPath(kTool));
  }
}

// ---------------------------------------------------------------------------------------
// Missing tools

struct MissingCase {
  std::string name;
  PackageManager pm;
  // Compared as a whole list, so the order counts as well as the names.
  std::vector<std::string> startup;
  std::vector<std::string> post_install;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingToolsWithoutPathTest : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingToolsWithoutPathTest, ListsEveryRequiredToolInToolOrder) {
  const MissingCase& c = GetParam();
  // With no PATH nothing can be found, so the list of missing tools is the full list of required
  // ones.
  ScopedEnv env("PATH", std::nullopt);
  const SetupContext setup(false);
  EXPECT_EQ(setup.MissingStartupTools(c.pm), c.startup);
  EXPECT_EQ(setup.MissingPostInstallTools(c.pm), c.post_install);
}

using Names = std::vector<std::string>;

// The startup lists differ only in the package manager's own tool, which stands between "sh" and
// "rm"; for Unknown that place is simply left out. After the installation only Apt and Zypper need
// further tools, and the two lists share just a2enmod.
INSTANTIATE_TEST_SUITE_P(
    Managers, MissingToolsWithoutPathTest,
    ::testing::Values(
        MissingCase{"Apt", PackageManager::Apt,
                    Names{"bash", "curl", "install", "chown", "systemctl", "su", "sh", "apt-get", "rm"},
                    Names{"a2enmod", "a2ensite"}},
        MissingCase{"Dnf", PackageManager::Dnf,
                    Names{"bash", "curl", "install", "chown", "systemctl", "su", "sh", "dnf", "rm"},
                    Names{}},
        MissingCase{"Yum", PackageManager::Yum,
                    Names{"bash", "curl", "install", "chown", "systemctl", "su", "sh", "yum", "rm"},
                    Names{}},
        MissingCase{"Zypper", PackageManager::Zypper,
                    Names{"bash", "curl", "install", "chown", "systemctl", "su", "sh", "zypper", "rm"},
                    Names{"a2enmod", "a2enflag", "openssl", "chmod", "cat"}},
        MissingCase{"Unknown", PackageManager::Unknown,
                    Names{"bash", "curl", "install", "chown", "systemctl", "su", "sh", "rm"},
                    Names{}}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return info.param.name; });

TEST(MissingToolsTest, ToolsOnThePathAreNotListed) {
  TempDir dir;
  // Covers part of several lists at once. Of Apt's nine startup tools five are here, which leaves
  // curl, chown, su and rm; a2ensite shortens Apt's second list and chmod shortens Zypper's.
  for (const char* tool : {"bash", "install", "systemctl", "sh", "apt-get", "a2ensite", "chmod"}) {
    dir.WriteFile(tool, kScript, 0755);
  }
  dir.WriteFile("curl", kScript, 0644);  // not executable: still missing
  // PATH holds this directory alone, so tools installed on the host do not count.
  ScopedEnv env("PATH", dir.path().string());
  const SetupContext setup(false);
  EXPECT_EQ(setup.MissingStartupTools(PackageManager::Apt), (Names{"curl", "chown", "su", "rm"}));
  EXPECT_EQ(setup.MissingPostInstallTools(PackageManager::Apt), (Names{"a2enmod"}));
  EXPECT_EQ(setup.MissingPostInstallTools(PackageManager::Zypper),
            (Names{"a2enmod", "a2enflag", "openssl", "cat"}));
}

// ---------------------------------------------------------------------------------------
// ResolveTool and its cache

TEST(ResolveToolTest, RefusesValuesOutsideTheTable) {
  const SetupContext setup(false);
  // One value below the range, the first one past its end and one far outside it: the valid values
  // run from 0 to kSetupToolCount - 1.
  for (const int value : {-1, kSetupToolCount, 1000}) {
    try {
      setup.ResolveTool(static_cast<SetupTool>(value));
      ADD_FAILURE() << value << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid norvex-setup command tool");
    }
    // HasTool must throw as well. An answer of false would make an invalid value look like a tool
    // that is not installed.
    EXPECT_THROW(setup.HasTool(static_cast<SetupTool>(value)), std::invalid_argument);
  }
}

TEST(ResolveToolTest, CachedPathIsKeptWhileItStaysExecutable) {
  TempDir dir;
  const std::string first = dir.WriteFile("a/curl", kScript, 0755).string();
  const std::string second = dir.WriteFile("b/curl", kScript, 0755).string();
  ScopedEnv env("PATH", (dir.path() / "a").string() + ":" + (dir.path() / "b").string());
  const SetupContext setup(false);
  // This first call fills the cache that the following steps rely on. Both directories hold a
  // curl, and the earlier entry wins.
  EXPECT_EQ(setup.ResolveTool(SetupTool::Curl), first);

  // The cache answers although the PATH now leads elsewhere.
  ::setenv("PATH", (dir.path() / "b").string().c_str(), 1);
  EXPECT_EQ(setup.ResolveTool(SetupTool::Curl), first);

  // Once the cached file is no longer executable, the PATH is searched again.
  ::chmod(first.c_str(), 0644);
  // PATH has named only the second directory since the setenv above, so a new search can lead only
  // to the second file.
  EXPECT_EQ(setup.ResolveTool(SetupTool::Curl), second);

  // A tool that went away is gone from the cache too.
  std::filesystem::remove(second);
  EXPECT_FALSE(setup.HasTool(SetupTool::Curl));
}

TEST(ResolveToolTest, MissingToolIsLookedUpAgainAndFoundOnceInstalled) {
  TempDir dir;
  ScopedEnv env("PATH", dir.path().string());
  const SetupContext setup(false);
  // A failed search must not be remembered. The same context has to find the tool once a package
  // has brought it, as the lines below imitate by writing the file.
  EXPECT_FALSE(setup.HasTool(SetupTool::A2enmod));
  const std::string installed = dir.WriteFile("a2enmod", kScript, 0755).string();
  EXPECT_EQ(setup.ResolveTool(SetupTool::A2enmod), installed);
}

// ---------------------------------------------------------------------------------------
// RunImpl

struct StartCall {
  std::string preview;
  bool dry_run;
  bool has_input;
  // Lets whole vectors of calls be compared, so their number and order are checked along with
  // their content.
  bool operator==(const StartCall&) const = default;
};

void PrintTo(const StartCall& c, std::ostream* os) {
  *os << c.preview << (c.dry_run ? " dry" : " real") << (c.has_input ? " input" : "");
}

// Collects what a run reports, so that a test can compare it afterwards. The callbacks capture
// this object's address, so it must stay in place and outlive the run.
struct Recorder {
  std::vector<StartCall> starts;
  std::vector<bool> completions;
  std::vector<Line> lines;

  CommandStartCallback Start() {
    return [this](const SetupCommand& command, bool dry_run, bool has_input) {
      // Keeps the preview text and not the command, so an expected call can be written as one
      // readable string.
      starts.push_back(StartCall{CommandPreview(command), dry_run, has_input});
    };
  }
  DryRunCompletionCallback Completion() {
    return [this](bool has_input) { completions.push_back(has_input); };
  }
};

TEST(RunImplTest, DryRunAnnouncesAndCompletesWithoutRunningAnything) {
  TempDir dir;
  const std::string marker = (dir.path() / "ran").string();
  ScopedEnv env("PATH", std::nullopt);  // not even sh could be found
  const SetupContext setup(true);
  Recorder recorder;
  // Run for real, this would create the marker file: "norvex-setup" is $0 and the marker's path is
  // $1. Its absence at the end shows that no shell was started.
  const SetupCommand command = ShCommand({"-c", ": > \"$1\"", "norvex-setup", marker});
  EXPECT_EQ(setup.RunCommand(command, CollectInto(recorder.lines), recorder.Start(),
                             recorder.Completion()),
            0);
  // One byte more than kMaxCommandInput, and the dry run still returns 0.
  const std::string input(kMaxCommandInput + 1, 'x');  // not even looked at
  EXPECT_EQ(setup.RunCommandWithInput(CurlCommand({"--config", "-"}), input,
                                      CollectInto(recorder.lines), recorder.Start(),
                                      recorder.Completion()),
            0);
  // The two flags are dry_run and has_input. Only the second command was given input, and the
  // completions below repeat that flag in the same order.
  EXPECT_EQ(recorder.starts,
            (std::vector<StartCall>{{CommandPreview(command), true, false},
                                    {"curl --config -", true, true}}));
  EXPECT_EQ(recorder.completions, (std::vector<bool>{false, true}));
  EXPECT_TRUE(recorder.lines.empty());
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Empty callbacks are fine.
  EXPECT_EQ(setup.RunCommand(CurlCommand({})), 0);
}

TEST(RunImplTest, RealRunAnnouncesRunsAndReturnsTheExitCode) {
  ScopedEnv env("PATH", "/usr/bin:/bin");
  const SetupContext setup(false);
  Recorder recorder;
  // cat returns only when its input ends, so reaching exit 3 shows that the input was both
  // delivered and closed.
  const SetupCommand command = ShCommand({"-c", "cat; echo oops >&2; exit 3", "norvex-setup"});
  EXPECT_EQ(setup.RunCommandWithInput(command, "hello\n", CollectInto(recorder.lines),
                                      recorder.Start(), recorder.Completion()),
            3);
  EXPECT_EQ(recorder.starts, (std::vector<StartCall>{{CommandPreview(command), false, true}}));
  // The completion callback belongs to the dry run; a real run reports its end by returning the
  // exit code.
  EXPECT_TRUE(recorder.completions.empty());
  // Lines arrive without their newline, together with the name of the stream they came from.
  EXPECT_EQ(recorder.lines, (std::vector<Line>{{"hello", "stdout"}, {"oops", "stderr"}}));
}

TEST(RunImplTest, RealRunResolvesPathArgumentsThroughTheContext) {
  TempDir dir;
  const std::string systemctl = dir.WriteFile("systemctl", kScript, 0755).string();
  // The private directory comes first, so its systemctl wins over one on the host. The system
  // directories are still needed to find sh.
  ScopedEnv env("PATH", dir.path().string() + ":/usr/bin:/bin");
  const SetupContext setup(false);
  std::vector<Line> lines;
  // Prints each argument followed by a bar, which makes an empty argument visible.
  SetupCommand command = ShCommand({"-c", "printf '%s|' \"$@\"", "norvex-setup"});
  command.path_args = {SetupTool::Systemctl, SetupTool::NorvexDir};
  EXPECT_EQ(setup.RunCommand(command, CollectInto(lines)), 0);
  // systemctl arrives as its full path, which ends at the first bar. NorvexDir arrives as an empty
  // word and ends at the second, so it still keeps its position among the arguments.
  EXPECT_EQ(lines, (std::vector<Line>{{systemctl + "||", "stdout"}}));
}

TEST(RunImplTest, RealRunOfAMissingToolFailsAfterTheAnnouncement) {
  ScopedEnv env("PATH", std::nullopt);
  const SetupContext setup(false);
  Recorder recorder;
  try {
    setup.RunCommand(CurlCommand({"-V"}), {}, recorder.Start(), recorder.Completion());
    ADD_FAILURE() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Command is not available in PATH: curl");
  }
  // The announcement is made before the tool is looked up, so the caller has already seen the
  // command when the error arrives.
  EXPECT_EQ(recorder.starts, (std::vector<StartCall>{{"curl -V", false, false}}));
  EXPECT_TRUE(recorder.completions.empty());
}

// ---------------------------------------------------------------------------------------
// Temporary scripts

std::string Mode(const std::filesystem::path& path) {
  struct stat info {};
  // Any failure of lstat counts as missing, and a link is described by its own mode, not by its
  // target's.
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", info.st_mode & 07777);
  return text;
}

TEST(TemporaryScriptTest, DryRunCreatesNothingAndRemovesNothing) {
  // In a dry run the two calls differ: creating throws, while removing returns quietly and leaves
  // even an existing file alone.
  SetupContext setup(true);
  try {
    setup.CreateTemporaryScript("norvex-setup-repository");
    ADD_FAILURE() << "expected an error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Cannot create a temporary file in dry-run mode");
  }
  TempDir dir;
  const std::string file = dir.WriteFile("kept", "x", 0600).string();
  setup.RemoveTemporaryScript(file);
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(TemporaryScriptTest, RefusesBadPrefixes) {
  SetupContext setup(false);
  // Covers the empty prefix, path separators, blanks, a dot and bytes outside ASCII. A slash
  // matters most, since the prefix becomes part of a path directly below /tmp.
  for (const std::string prefix : {"", "a/b", "a b", "../x", "x.y", "tab\t", "\xc3\xa4"}) {
    try {
      setup.CreateTemporaryScript(prefix);
      ADD_FAILURE() << "prefix [" << prefix << "] accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid temporary file prefix");
    }
  }
}

TEST(TemporaryScriptTest, CreatesAnEmptyPrivateFileInAPrivateDirectoryAndRemovesBoth) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the root-owned /tmp";
  SetupContext setup(false);
  const std::filesystem::path file = setup.CreateTemporaryScript("norvex-setup-repository");
  const std::filesystem::path directory = file.parent_path();
  // Directory and file each carry a random part of six characters, and the prefix appears only in
  // the directory's name.
  EXPECT_TRUE(std::regex_match(file.string(),
                               std::regex("/tmp/norvex-setup-repository-[A-Za-z0-9]{6}/"
                                          "script-[A-Za-z0-9]{6}")))
      << file;
  EXPECT_EQ(Mode(directory), "0700");
  EXPECT_EQ(Mode(file), "0600");
  EXPECT_EQ(std::filesystem::file_size(file), 0u);

  // A second script gets a directory of its own.
  const std::filesystem::path other = setup.CreateTemporaryScript("norvex-setup-repository");
  EXPECT_NE(other.parent_path(), directory);

  // Given only the file, the context removes the directory it made for it too. The other script
  // must survive this.
  setup.RemoveTemporaryScript(file);
  EXPECT_EQ(Mode(file), "missing");
  EXPECT_EQ(Mode(directory), "missing");
  EXPECT_EQ(Mode(other), "0600");
  // Once more: nothing left to do and no error.
  EXPECT_NO_THROW(setup.RemoveTemporaryScript(file));

  setup.RemoveTemporaryScript(other);
  EXPECT_EQ(Mode(other.parent_path()), "missing");
}

TEST(TemporaryScriptTest, UnknownPathIsDeletedButItsDirectoryKept) {
  SetupContext setup(false);
  TempDir dir;
  // The context did not create this file, so it may delete the file but must not touch the
  // directory around it.
  const std::filesystem::path file = dir.WriteFile("foreign", "x", 0600);
  setup.RemoveTemporaryScript(file);
  EXPECT_EQ(Mode(file), "missing");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
}

TEST(TemporaryScriptTest, FileThatCannotBeDeletedIsAnError) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the root-owned /tmp";
  SetupContext setup(false);
  const std::filesystem::path file = setup.CreateTemporaryScript("norvex-setup-test");
  // A non-empty directory in the file's place cannot be removed.
  std::filesystem::remove(file);
  // The path is still one the context created, but it now names a directory with something in it,
  // which a plain remove refuses.
  std::filesystem::create_directory(file);
  std::ofstream(file / "inside") << "x";
  EXPECT_THROW(setup.RemoveTemporaryScript(file), std::filesystem::filesystem_error);
  // The context failed to remove it, so the test has to clear /tmp itself.
  std::filesystem::remove_all(file.parent_path());
}

// Runs CreateTemporaryScript in a forked child whose /tmp is a fresh tmpfs mounted with
// the given options, inside a mount namespace of its own. The result is the error
// message, or "created" followed by what the new /tmp holds afterwards.
std::optional<std::string> CreateUnderPrivateTmp(const std::string& mount_options,
                                                 unsigned long flags = 0) {
  // Carries the child's result text back to the parent, since memory is no longer shared after the
  // fork.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // An exit status apart from 0 and 1, by which the child says that it could not set up its own
  // /tmp. The caller then skips the test.
  constexpr int kNoNamespace = 77;
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(fds[0]);
    // The order matters. The child first gets a mount table of its own, then marks the whole tree
    // private so that mounts do not spread back to the host, and only then covers /tmp.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/tmp", "tmpfs", flags, mount_options.c_str()) != 0) {
      ::_exit(kNoNamespace);
    }
    std::string result;
    // Errors must be caught here: in the forked child an exception would otherwise travel up into
    // a second copy of the test runner.
    try {
      SetupContext setup(false);
      setup.CreateTemporaryScript("norvex-setup-repository");
      result = "created";
    } catch (const std::exception& e) {
      result = e.what();
    }
    // The context is already destroyed here. Anything still in /tmp is added to the result, so a
    // failure that leaves something behind no longer equals its bare message.
    for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
      result += " " + entry.path().string();
    }
    // The child then leaves through _exit, which skips the exit handlers and output buffers it
    // inherited from the test runner.
    const bool ok = ::write(fds[1], result.data(), result.size()) ==
                    static_cast<ssize_t>(result.size());
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  // The parent's copy of the write end had to be closed first, or the read would never see the end
  // of the data. Reading comes before waitpid, so the child cannot get stuck on a full pipe.
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // No value means that the environment does not allow the test, which is not a failure.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) return std::nullopt;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return output;
}

TEST(TemporaryScriptTest, RequiresARootOwnedStickyTmpAndLeavesNothingOnFailure) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
  constexpr const char kUnsafeTmp[] = "Temporary files require a root-owned sticky /tmp directory";
  // The first row lacks the sticky bit and the second has it but belongs to another user, so both
  // are refused by the check of /tmp. The third passes that check and fails at creating the
  // directory. The fourth is the control, which shows that creation works under the same kind of
  // mount.
  struct Case {
    std::string options;
    unsigned long flags;
    // Only the beginning is given, because in the successful case the directory's name ends in
    // random characters.
    std::string expected_prefix;
  } cases[] = {
      {"mode=0777", 0, kUnsafeTmp},
      {"mode=1777,uid=65534", 0, kUnsafeTmp},
      {"mode=1777", MS_RDONLY, "Unable to create a private setup directory: Read-only file system"},
      {"mode=1777", 0, "created /tmp/norvex-setup-repository-"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> result = CreateUnderPrivateTmp(c.options, c.flags);
    if (!result) GTEST_SKIP() << "no private mount namespace available";
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(result->rfind(c.expected_prefix, 0), 0u) << c.options << ": " << *result;
    // For the failing rows the whole text must match, which proves that no path was appended and
    // /tmp is empty. The successful row is recognised by its index, so it has to stay the fourth.
    if (c.expected_prefix != cases[3].expected_prefix) {
      EXPECT_EQ(*result, c.expected_prefix) << "left behind in /tmp";
    }
  }
}

}  // namespace
}  // namespace norvex
