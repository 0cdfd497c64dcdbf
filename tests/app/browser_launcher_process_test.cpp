// The browser launcher of the real norvex-setup, seen from outside while the web wizard
// runs (a --dry run in a private network namespace, stand-in launchers on PATH).

#include <fcntl.h>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "exec/exec_test_support.h"
#include "program_run.h"

namespace norvex {
namespace {

using testing::ProgramOptions;
using testing::ProgramResult;
using testing::RunProgram;
using testing::kBinary;
using testing::kNobodyUid;

// Only bounds for a launcher that never runs or never ends; nothing depends on speed.
constexpr int kPollsBeforeGivingUp = 6000;
constexpr useconds_t kPollMicroseconds = 10000;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

struct ProcessState {
  char state = '?';
  pid_t parent = -1;
};

// The state letter and parent of a process from /proc/<pid>/stat; nullopt once it is gone.
std::optional<ProcessState> StateOf(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(end_of_name + 1));
  ProcessState state;
  fields >> state.state >> state.parent;
  return state;
}

// Every process whose parent is pid, with its state.
std::vector<std::pair<pid_t, char>> ChildrenOf(pid_t pid) {
  std::vector<std::pair<pid_t, char>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t candidate = std::stoi(name);
    const std::optional<ProcessState> state = StateOf(candidate);
    if (state && state->parent == pid) children.emplace_back(candidate, state->state);
  }
  return children;
}

// Waits until path holds a complete line and returns it without the line break.
std::string AwaitLine(const std::filesystem::path& path) {
  for (int i = 0; i < kPollsBeforeGivingUp; ++i) {
    const std::string text = ReadFile(path);
    if (text.ends_with("\n")) return text.substr(0, text.size() - 1);
    ::usleep(kPollMicroseconds);
  }
  return "";
}

std::string ErrorName(int error_number) {
  return error_number == EACCES ? "EACCES" : std::to_string(error_number);
}

void AwaitEnd(pid_t pid) {
  for (int i = 0; i < kPollsBeforeGivingUp; ++i) {
    const std::optional<ProcessState> state = StateOf(pid);
    if (!state || state->state == 'Z') return;
    ::usleep(kPollMicroseconds);
  }
}

// Runs look in a child process as user nobody and returns what it wrote to its standard
// output.
std::string AsNobody(const std::function<void(int out)>& look) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return "pipe2 failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobodyUid, kNobodyUid, kNobodyUid) != 0 ||
        ::setresuid(kNobodyUid, kNobodyUid, kNobodyUid) != 0) {
      ::_exit(255);
    }
    look(pipe_fds[1]);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "the look as nobody failed\n";
  return out;
}

void WriteText(int fd, const std::string& text) {
  [[maybe_unused]] const ssize_t ignored = ::write(fd, text.data(), text.size());
}

// Every /proc/<pid>/cmdline and /proc/<pid>/environ the calling user can read that holds
// text, one "<file>\n" each.
void WriteProcessFilesHolding(const std::string& text, int out) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const char* file : {"cmdline", "environ"}) {
      const std::filesystem::path path = entry.path() / file;
      if (ReadFile(path).find(text) != std::string::npos) WriteText(out, path.string() + "\n");
    }
  }
}

TEST(BrowserLauncherProcessTest, NoOtherUserFindsTheTokenInAnyCommandLineOrEnvironment) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private network namespace and a user switch need root";
  testing::TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const std::filesystem::path record = dir.path() / "launcher";
  const std::filesystem::path stop = dir.path() / "stop";
  // Like a browser, the launcher stays with its argument until the test is done.
  dir.WriteFile("bin/xdg-open",
                "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + record.string() + "'\n"
                "while [ ! -e '" + stop.string() + "' ]; do /bin/sleep 0.1; done\n",
                0755);

  std::string opened, found, page_error;
  ProgramOptions options;
  options.environment["PATH"] = (dir.path() / "bin").string();
  options.stop_at_line = "Open this URL in your browser: ";
  std::string url;
  options.on_line = [&](pid_t, const std::string& line) {
    url = line.substr(line.find("http://"));
    const std::string token = line.substr(line.find("token=") + 6);
    opened = AwaitLine(record);
    found = AsNobody([&](int out) { WriteProcessFilesHolding(token, out); });
    const std::string page = opened.substr(std::string("file://").size());
    page_error = AsNobody([&](int out) {
      WriteText(out, ::open(page.c_str(), O_RDONLY | O_CLOEXEC) < 0 ? ErrorName(errno) : "opened");
    });
    dir.WriteFile("stop", "", 0644);
  };
  const ProgramResult result = RunProgram(
      {"/usr/bin/unshare", "--net", kBinary, "--dry", "--port", "8080"}, options);
  testing::RemoveRedirectPageFor(url);
  ASSERT_NE(opened, "") << "the launcher never ran xdg-open: " << result.err;
  EXPECT_EQ(found, "") << "the launcher was given " << opened;
  EXPECT_EQ(page_error, "EACCES") << opened;
}

TEST(BrowserLauncherProcessTest, LeavesNoZombieChildOnceTheLauncherHasEnded) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private network namespace needs root";
  testing::TempDir dir;
  const std::filesystem::path record = dir.path() / "launcher";
  // The launcher's own process is the parent of the xdg-open it runs.
  dir.WriteFile("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$PPID\" > '" + record.string() + "'\n",
                0755);

  std::vector<std::pair<pid_t, char>> children;
  std::string launcher;
  ProgramOptions options;
  options.environment["PATH"] = (dir.path() / "bin").string();
  options.stop_at_line = "Open this URL in your browser: ";
  std::string url;
  options.on_line = [&](pid_t pid, const std::string& line) {
    url = line.substr(line.find("http://"));
    launcher = AwaitLine(record);
    if (launcher.empty()) return;
    AwaitEnd(std::stoi(launcher));
    children = ChildrenOf(pid);
  };
  const ProgramResult result = RunProgram(
      {"/usr/bin/unshare", "--net", kBinary, "--dry", "--port", "8080"}, options);
  testing::RemoveRedirectPageFor(url);
  ASSERT_NE(launcher, "") << "the launcher never ran xdg-open: " << result.err;
  for (const auto& [pid, state] : children) {
    EXPECT_NE(state, 'Z') << "child " << pid << " (the launcher is " << launcher
                          << ") was never reaped";
  }
}

}  // namespace
}  // namespace norvex
