// No child of the runner shares root's controlling terminal: one that switches to another
// user (su, postgresql-setup, norvex-dir -t --user, a script) could push keystrokes into
// root's shell with TIOCSTI. The runner is run for real in a process whose controlling
// terminal is a fresh pseudo-terminal.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"

namespace norvex {
namespace {

using testing::CollectInto;
using testing::Line;
using testing::TempDir;
using testing::TextsOf;

// Says which terminal it has (field 7 of /proc/self/stat, 0 for none), then tries to push
// a command into the input of its controlling terminal, as a hostile account would.
constexpr const char* kProbe =
    "#!/bin/sh\n"
    "read -r stat < /proc/self/stat\n"
    "set -- ${stat##*) }\n"
    "echo \"tty=$5\"\n"
    "exec /usr/bin/perl -e 'open(my $t, \"+<\", \"/dev/tty\") or do { print \"no terminal\\n\";"
    " exit 0 }; ioctl($t, 0x5412, $_) or die \"TIOCSTI: $!\\n\" for split //, \"id\\n\";"
    " print \"pushed\\n\"'\n";

// The probe's standard output when the calling process starts it as a plain child, which
// keeps the caller's controlling terminal.
std::string RunDirectly(const std::string& probe) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execl(probe.c_str(), probe.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return text;
}

struct TerminalReport {
  std::vector<std::string> lines;  // the probe's standard output
  int pending = -1;                // bytes waiting in the terminal's input afterwards
};

// Runs command in a child process that leads a new session with a pseudo-terminal as its
// controlling terminal (in raw mode, so every pushed byte counts as input): through the
// runner, or, for the control case, executed directly by that process's own child.
TerminalReport RunOnTerminal(const SetupCommand& command, const ToolResolver& resolver,
                             bool through_runner = true) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(report[0]);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::setsid() < 0) {
      ::_exit(2);
    }
    // Opened by a session leader without O_NOCTTY: this becomes the controlling terminal.
    const int terminal = ::open(::ptsname(master), O_RDWR | O_CLOEXEC);
    termios mode{};
    if (terminal < 0 || ::tcgetattr(terminal, &mode) != 0) ::_exit(3);
    ::cfmakeraw(&mode);
    if (::tcsetattr(terminal, TCSANOW, &mode) != 0) ::_exit(4);
    std::vector<Line> lines;
    std::string text;
    try {
      if (through_runner) {
        RunCommandImpl(command, nullptr, CollectInto(lines), resolver);
      } else {
        text = RunDirectly(*resolver(command.tool));
      }
    } catch (const std::exception& error) {
      text = std::string("error: ") + error.what() + "\n";
    }
    for (const std::string& line : TextsOf(lines, "stdout")) text += line + "\n";
    int pending = -1;
    ::ioctl(terminal, FIONREAD, &pending);
    text += std::to_string(pending);
    if (::write(report[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      ::_exit(5);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(report[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("terminal child failed with status " + std::to_string(status));
  }
  TerminalReport result;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    result.lines.push_back(text.substr(start, end - start));
  }
  result.pending = std::stoi(text.substr(start));
  return result;
}

struct TerminalCase {
  const char* name;
  SetupTool tool;
  std::vector<std::string> args;
  std::vector<SetupTool> path_args;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

bool LegacyTiocstiAllowed() {
  std::ifstream setting("/proc/sys/dev/tty/legacy_tiocsti");
  int allowed = 1;  // kernels without the setting always allow it
  setting >> allowed;
  return allowed != 0;
}

class UserSwitchTerminalTest : public ::testing::TestWithParam<TerminalCase> {};

// The control: the probe does reach a terminal the test really gave it.
TEST(TerminalProbeTest, ReachesTheTerminalOfItsCaller) {
  if (::geteuid() != 0 && !LegacyTiocstiAllowed()) {
    GTEST_SKIP() << "this kernel lets only root push terminal input";
  }
  TempDir dir;
  const std::string probe = dir.WriteFile("probe", kProbe, 0755).string();
  const ToolResolver resolver = [&](SetupTool) -> std::optional<std::string> { return probe; };
  const TerminalReport report = RunOnTerminal(SetupCommand{SetupTool::Sh, {}, {}}, resolver,
                                              /*through_runner=*/false);
  ASSERT_EQ(report.lines.size(), 2u) << ::testing::PrintToString(report.lines);
  EXPECT_NE(report.lines[0], "tty=0");
  EXPECT_EQ(report.lines[1], "pushed");
  EXPECT_EQ(report.pending, 3);
}

TEST_P(UserSwitchTerminalTest, NoChildKeepsTheTerminal) {
  const TerminalCase& c = GetParam();
  TempDir dir;
  const std::string probe = dir.WriteFile("probe", kProbe, 0755).string();
  const ToolResolver resolver = [&](SetupTool) -> std::optional<std::string> { return probe; };
  // The same probe stands in for every tool: none of them gets the terminal.
  const TerminalReport report = RunOnTerminal(SetupCommand{c.tool, c.args, c.path_args}, resolver);
  ASSERT_EQ(report.lines.size(), 2u) << ::testing::PrintToString(report.lines);
  EXPECT_EQ(report.lines[0], "tty=0");
  EXPECT_EQ(report.lines[1], "no terminal");
  EXPECT_EQ(report.pending, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, UserSwitchTerminalTest,
    ::testing::Values(
        TerminalCase{"Su", SetupTool::Su, {"postgres", "-c", "script"}, {}},
        // The script that runs postgresql-setup, which switches to postgres by itself.
        TerminalCase{"PostgresqlSetupScript", SetupTool::Bash, {"-c", "script"},
                     {SetupTool::PostgresqlSetup}},
        // The director's configuration test switches user through its own options.
        TerminalCase{"NorvexDirTest", SetupTool::NorvexDir,
                     {"-t", "--user", "norvex", "--group", "norvex"}, {}},
        TerminalCase{"Sh", SetupTool::Sh, {"-c", "script"}, {}},
        TerminalCase{"BashWithSystemctl", SetupTool::Bash, {"-c", "script"},
                     {SetupTool::Systemctl}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvex
