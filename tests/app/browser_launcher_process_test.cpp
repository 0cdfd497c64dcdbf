// The browser launcher of the real norvex-setup, seen from outside while the web wizard
// runs (a --dry run in a private network namespace, stand-in launchers on PATH).

#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "program_run.h"

namespace norvex {
namespace {

using testing::ProgramOptions;
using testing::ProgramResult;
using testing::RunProgram;

constexpr const char kBinary[] = NORVEX_SETUP_BINARY;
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

void AwaitEnd(pid_t pid) {
  for (int i = 0; i < kPollsBeforeGivingUp; ++i) {
    const std::optional<ProcessState> state = StateOf(pid);
    if (!state || state->state == 'Z') return;
    ::usleep(kPollMicroseconds);
  }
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
  options.on_line = [&](pid_t pid, const std::string&) {
    launcher = AwaitLine(record);
    if (launcher.empty()) return;
    AwaitEnd(std::stoi(launcher));
    children = ChildrenOf(pid);
  };
  const ProgramResult result = RunProgram(
      {"/usr/bin/unshare", "--net", kBinary, "--dry", "--port", "8080"}, options);
  ASSERT_NE(launcher, "") << "the launcher never ran xdg-open: " << result.err;
  for (const auto& [pid, state] : children) {
    EXPECT_NE(state, 'Z') << "child " << pid << " (the launcher is " << launcher
                          << ") was never reaped";
  }
}

}  // namespace
}  // namespace norvex
