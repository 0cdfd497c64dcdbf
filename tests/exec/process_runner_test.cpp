/*
 * Runs real shell commands through RunCommandImpl and checks what comes back: the lines of each
 * stream, the exit code, and the errors thrown before, during or after the run. Resolver stands in
 * for the search for tools and Script builds the sh command, so a test decides which tools exist.
 * The fixture gathers output in lines_ and compares the number of open descriptors before and
 * after each test. Tests that need another callback, tool path or status descriptor call
 * RunCommandImpl themselves instead of going through Run.
 */
#include "exec/process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "exec/exec_test_support.h"

namespace norvex {
namespace {

using testing::CollectInto;
using testing::Line;
using testing::NoChildLeft;
using testing::OpenDescriptorCount;
using testing::TempDir;
using testing::TextsOf;

constexpr const char* kShell = "/bin/sh";

ToolResolver Resolver(std::map<SetupTool, std::string> paths = {}) {
  // emplace leaves a path for Sh that the test gave itself untouched. The function returned below
  // owns a copy of the map, and a tool not in it gives nullopt, which is how a test makes a tool
  // unavailable.
  paths.emplace(SetupTool::Sh, kShell);
  return [paths](SetupTool tool) -> std::optional<std::string> {
    const auto found = paths.find(tool);
    if (found == paths.end()) {
      return std::nullopt;
    }
    return found->second;
  };
}

SetupCommand Script(const std::string& script, std::vector<std::string> params = {}) {
  // With sh -c the argument after the script becomes $0, so params start at $1: Script("exit
  // \"$1\"", {"3"}) ends with 3.
  std::vector<std::string> args = {"-c", script, "norvex-setup"};
  args.insert(args.end(), params.begin(), params.end());
  return ShCommand(std::move(args));
}

// Every test checks that the runner left no descriptor open and no child unreaped.
class ProcessRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { descriptors_before_ = OpenDescriptorCount(); }
  void TearDown() override {
    // This runs after the test body's own objects are gone, so a descriptor they held for a while
    // does not count as a leak.
    EXPECT_EQ(OpenDescriptorCount(), descriptors_before_);
    EXPECT_TRUE(NoChildLeft());
  }

  // A null input and an empty one are different cases: null gives the command /dev/null, a pointer
  // to an empty string gives it an input that ends at once.
  int Run(const SetupCommand& command, const std::string* input = nullptr) {
    return RunCommandImpl(command, input, CollectInto(lines_), Resolver());
  }

  // Grows over all calls of Run in one test; nothing clears it between them.
  std::vector<Line> lines_;

 private:
  std::size_t descriptors_before_ = 0;
};

struct SplitCase {
  std::string name;
  // The backslashes are doubled for C++ only: "a\\r\\nb" reaches printf as a\r\nb, and printf
  // turns it into a, CR, LF, b.
  std::string printf_format;  // written by printf to standard output
  std::vector<std::string> lines;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

// The fixture is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class LineSplittingTest : public ProcessRunnerTest,
                          public ::testing::WithParamInterface<SplitCase> {};

TEST_P(LineSplittingTest, DeliversLinesWithoutTheirEnding) {
  EXPECT_EQ(Run(Script("printf \"$1\"", {GetParam().printf_format})), 0);
  EXPECT_EQ(TextsOf(lines_, "stdout"), GetParam().lines);
  EXPECT_TRUE(TextsOf(lines_, "stderr").empty());
}

// A line feed ends a line and takes at most one CR before it along: a CR CR LF gives "a" with one
// CR left. A CR without a line feed after it is content, even at the end of the stream. Output
// that ends in a line feed gives no extra empty line, and no output gives no line at all.
INSTANTIATE_TEST_SUITE_P(
    Outputs, LineSplittingTest,
    ::testing::Values(
        SplitCase{"CrLfThenUnterminated", "a\\r\\nb", {"a", "b"}},
        SplitCase{"OnlyCrLf", "\\r\\n", {""}},
        SplitCase{"EmptyLines", "x\\n\\n\\ny\\n", {"x", "", "", "y"}},
        SplitCase{"NothingWritten", "", {}},
        SplitCase{"CrInsideLineStays", "one\\rtwo\\n", {"one\rtwo"}},
        SplitCase{"OnlyOneCrRemoved", "a\\r\\r\\n", {"a\r"}},
        SplitCase{"UnterminatedLastLineKeepsItsCr", "last\\r", {"last\r"}}),
    [](const auto& info) { return info.param.name; });

// The order is checked within each stream only; how out1 and err1 fall relative to each other is
// left open. The last line of stderr has no line feed and must still arrive.
TEST_F(ProcessRunnerTest, KeepsStreamsApartAndInOrder) {
  EXPECT_EQ(Run(Script("echo out1; echo err1 >&2; echo out2; printf 'err2' >&2")), 0);
  EXPECT_EQ(TextsOf(lines_, "stdout"), (std::vector<std::string>{"out1", "out2"}));
  EXPECT_EQ(TextsOf(lines_, "stderr"), (std::vector<std::string>{"err1", "err2"}));
}

// A command with a status descriptor writes to descriptor 3, read alongside its output:
// the status lines go to the status function only, the output lines stay as they are, and
// the descriptor is the only one above 2 the command has.
TEST_F(ProcessRunnerTest, StatusDescriptorLinesGoToTheStatusFunctionOnly) {
  // The 20000 status lines are more than a pipe holds by default, so the command would stall
  // before out2 if the runner did not read descriptor 3 while the command runs.
  SetupCommand command = Script(
      "echo out1; echo 'pmstatus:acl:50.0000:Installing acl' >&3; echo err1 >&2;"
      "ls /proc/self/fd | sort -n | tr '\\n' ' ' >&2; echo >&2;"
      "seq 1 20000 | sed 's/^/dlstatus:1:/' >&3; echo out2");
  // Without this flag the writes to descriptor 3 in the script would fail, as the next test shows.
  command.status_fd = true;
  std::vector<std::string> status;
  OutputCallback output = CollectInto(lines_);
  output.OnStatus([&status](std::string_view line) { status.emplace_back(line); });
  EXPECT_EQ(RunCommandImpl(command, nullptr, output, Resolver()), 0);
  EXPECT_EQ(TextsOf(lines_, "stdout"), (std::vector<std::string>{"out1", "out2"}));
  ASSERT_EQ(TextsOf(lines_, "stderr").size(), 2u);
  EXPECT_EQ(TextsOf(lines_, "stderr")[0], "err1");
  // ls's own directory descriptor is the one after 3.
  EXPECT_EQ(TextsOf(lines_, "stderr")[1], "0 1 2 3 4 ");
  // One pmstatus line and 20000 dlstatus lines; first and last show that none was lost or moved at
  // either end.
  ASSERT_EQ(status.size(), 20001u);
  EXPECT_EQ(status.front(), "pmstatus:acl:50.0000:Installing acl");
  EXPECT_EQ(status.back(), "dlstatus:1:20000");
}

// Without one, descriptor 3 is closed in the command, and a status function gets nothing.
TEST_F(ProcessRunnerTest, WithoutStatusDescriptorTheCommandHasNone) {
  std::vector<std::string> status;
  OutputCallback output = CollectInto(lines_);
  output.OnStatus([&status](std::string_view line) { status.emplace_back(line); });
  // Redirecting to a closed descriptor makes echo fail, so the shell takes the branch after || and
  // prints "closed".
  EXPECT_EQ(RunCommandImpl(Script("echo x >&3 2>/dev/null || echo closed"), nullptr, output,
                           Resolver()),
            0);
  EXPECT_EQ(TextsOf(lines_, "stdout"), (std::vector<std::string>{"closed"}));
  EXPECT_TRUE(status.empty());
}

TEST_F(ProcessRunnerTest, LinesSpanningReadChunksArriveWhole) {
  // 20000 lines are far more than one read or one pipe buffer holds.
  EXPECT_EQ(Run(Script("seq 1 20000")), 0);
  std::vector<std::string> expected;
  for (int i = 1; i <= 20000; ++i) {
    expected.push_back(std::to_string(i));
  }
  EXPECT_EQ(TextsOf(lines_, "stdout"), expected);
}

TEST_F(ProcessRunnerTest, ExitCodesAndSignals) {
  // A command ended by a signal gives 1, whichever signal it was, and not the 128 plus signal
  // number a shell would report; 255 passes through unchanged.
  const std::vector<std::pair<std::string, int>> cases = {
      {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -KILL $$", 1}, {"kill -TERM $$", 1},
  };
  for (const auto& [script, expected] : cases) {
    EXPECT_EQ(Run(Script(script)), expected) << script;
  }
}

TEST_F(ProcessRunnerTest, ExecutesResolvedPathWithPlainNameAsArgumentZero) {
  // The arguments in cmdline end with a NUL each, shown here as a bar. The first is the plain
  // "sh", although the program started is /bin/sh.
  EXPECT_EQ(Run(Script("tr '\\0' '|' < /proc/$$/cmdline")), 0);
  EXPECT_EQ(TextsOf(lines_, "stdout"),
            (std::vector<std::string>{"sh|-c|tr '\\0' '|' < /proc/$$/cmdline|norvex-setup|"}));
}

TEST_F(ProcessRunnerTest, PathArgumentsBecomeResolvedPathsOrEmptyArguments) {
  SetupCommand command = Script("printf '%s|' \"$0\" \"$@\"", {"value"});
  // Path arguments follow the ordinary ones in their given order. Systemctl is not in the map and
  // becomes an empty argument instead of being dropped, so Rm keeps its position: value, nothing,
  // /usr/bin/rm.
  command.path_args = {SetupTool::Systemctl, SetupTool::Rm};
  const int rc = RunCommandImpl(command, nullptr, CollectInto(lines_),
                                Resolver({{SetupTool::Rm, "/usr/bin/rm"}}));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(TextsOf(lines_, "stdout"),
            (std::vector<std::string>{"norvex-setup|value||/usr/bin/rm|"}));
}

TEST_F(ProcessRunnerTest, UnresolvableToolIsRefusedBeforeStarting) {
  TempDir dir;
  SetupCommand command = CurlCommand({"-o", (dir.path() / "marker").string()});
  try {
    // The resolver knows only sh, so curl has no path. Unlike a missing path argument, a missing
    // tool to run is an error, and the message gives its plain name.
    RunCommandImpl(command, nullptr, CollectInto(lines_), Resolver());
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Command is not available in PATH: curl");
  }
}

TEST_F(ProcessRunnerTest, ExecFailureIsReportedByTheChild) {
  TempDir dir;
  const std::string not_executable = dir.WriteFile("plain", "#!/bin/sh\necho no\n", 0644);
  // Both paths resolve, so the failure comes only at exec: one file does not exist, the other has
  // mode 0644 and no execute bit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {(dir.path() / "gone").string(), "No such file or directory"},
      {not_executable, "Permission denied"},
  };
  for (const auto& [path, text] : cases) {
    std::vector<Line> lines;
    const int rc = RunCommandImpl(CurlCommand({}), nullptr, CollectInto(lines),
                                  Resolver({{SetupTool::Curl, path}}));
    // Such a failure is no exception: the caller gets 127 and the system's error text as a single
    // line of stderr.
    EXPECT_EQ(rc, 127) << path;
    EXPECT_EQ(lines, (std::vector<Line>{{text, "stderr"}})) << path;
  }
}

TEST_F(ProcessRunnerTest, WithoutInputTheChildReadsDevNull) {
  // cat ends at once because /dev/null is at its end from the start; an inherited terminal could
  // keep it waiting.
  EXPECT_EQ(Run(Script("readlink /proc/$$/fd/0; cat; echo end")), 0);
  EXPECT_EQ(TextsOf(lines_, "stdout"), (std::vector<std::string>{"/dev/null", "end"}));
}

TEST_F(ProcessRunnerTest, InputOfExactlyPipeBufIsPassedWhole) {
  std::string input;
  std::vector<std::string> expected;
  for (int i = 0; i < 256; ++i) {
    // Each number is padded to three digits: 7 gives two zeros and "7". With "line " and seven
    // dots that is 5 + 3 + 7 = 15 bytes, 16 with the line feed, and 256 such lines make 4096.
    const std::string line = "line " + std::string(3 - std::to_string(i).size(), '0') +
                             std::to_string(i) + ".......";  // 15 bytes + newline
    input += line + "\n";
    expected.push_back(line);
  }
  // Guards the test itself: with any other size it would no longer check the largest input
  // allowed.
  ASSERT_EQ(input.size(), kMaxCommandInput);
  EXPECT_EQ(Run(Script("cat"), &input), 0);
  EXPECT_EQ(TextsOf(lines_, "stdout"), expected);
}

TEST_F(ProcessRunnerTest, EmptyInputIsEndOfFileAtOnce) {
  const std::string input;
  EXPECT_EQ(Run(Script("cat; echo end"), &input), 0);
  EXPECT_EQ(TextsOf(lines_, "stdout"), (std::vector<std::string>{"end"}));
}

TEST_F(ProcessRunnerTest, InputOverPipeBufIsRefusedBeforeAnyProcessStarts) {
  TempDir dir;
  const std::string marker = (dir.path() / "started").string();
  // One byte over the limit, which must be refused whole rather than cut short.
  const std::string input(kMaxCommandInput + 1, 'x');
  try {
    Run(Script(": > \"$1\"; cat", {marker}), &input);
    FAIL() << "expected an error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "command stdin exceeds PIPE_BUF");
  }
  // The script's first act would be to create the marker, so its absence shows that the shell
  // never ran.
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessRunnerTest, ChildThatIgnoresItsInputDoesNotKillTheProgram) {
  // Whether the child is gone before the input is written is up to the scheduler; either
  // way the program lives and the command ends with the child's status.
  const std::string input(kMaxCommandInput, 'x');
  EXPECT_EQ(Run(Script("exec 0<&-; exit 7"), &input), 7);
  // Being alive shows that SIGPIPE did not end the program; the pending set shows that none was
  // left blocked either, to strike once the signal is unblocked.
  sigset_t pending;
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST_F(ProcessRunnerTest, ThrowingCallbackStillReapsTheChildAndKeepsItsExitCode) {
  // Far more output after the failure than a pipe holds: the runner must keep reading.
  const SetupCommand command = Script("echo first; seq 1 50000; echo late >&2; exit 5");
  std::vector<std::string> seen;
  const OutputCallback callback = [&seen](std::string_view line, std::string_view) {
    seen.emplace_back(line);
    throw std::domain_error("display failed");
  };
  try {
    RunCommandImpl(command, nullptr, callback, Resolver());
    FAIL() << "expected CommandOutputError";
  } catch (const CommandOutputError& e) {
    EXPECT_STREQ(e.what(), "command output callback failed");
    EXPECT_EQ(e.exit_code(), 5);
    try {
      // The callback's own exception travels inside CommandOutputError. Rethrowing it shows that
      // its type survived too, since another type would not match the handler below.
      std::rethrow_exception(e.callback_error());
    } catch (const std::domain_error& inner) {
      EXPECT_STREQ(inner.what(), "display failed");
    }
  }
  // After its first exception the callback gets no more lines, neither the rest of stdout nor
  // "late" from stderr.
  EXPECT_EQ(seen, (std::vector<std::string>{"first"}));
}

TEST_F(ProcessRunnerTest, CallbackErrorOutranksAnUnusualExit) {
  const OutputCallback callback = [](std::string_view, std::string_view) {
    throw std::runtime_error("stop");
  };
  try {
    RunCommandImpl(Script("echo x; kill -KILL $$"), nullptr, callback, Resolver());
    FAIL() << "expected CommandOutputError";
  } catch (const CommandOutputError& e) {
    // Even a killed command gives a CommandOutputError here; its end by a signal shows only as the
    // usual 1.
    EXPECT_EQ(e.exit_code(), 1);
  }
}

TEST_F(ProcessRunnerTest, LinesArriveWhileTheCommandIsStillRunning) {
  // The child waits for a file that only the callback creates after seeing "ready";
  // if lines were held back until the child ended, it would give up and exit 1.
  TempDir dir;
  const std::string go = (dir.path() / "go").string();
  // The loop gives up after 3000 rounds of 0.01 s, at least 30 s, so a runner that held lines back
  // would fail the test instead of hanging it.
  const SetupCommand command = Script(
      "echo ready; i=0; while [ ! -e \"$1\" ] && [ $i -lt 3000 ]; do sleep 0.01; "
      "i=$((i+1)); done; [ -e \"$1\" ] && echo seen",
      {go});
  const OutputCallback callback = [&](std::string_view line, std::string_view stream) {
    lines_.push_back(Line{std::string(line), std::string(stream)});
    if (line == "ready") {
      // Opening the stream creates the empty file the script waits for; its content does not
      // matter.
      std::ofstream(go).close();
    }
  };
  EXPECT_EQ(RunCommandImpl(command, nullptr, callback, Resolver()), 0);
  EXPECT_EQ(TextsOf(lines_, "stdout"), (std::vector<std::string>{"ready", "seen"}));
}

TEST_F(ProcessRunnerTest, AptGetSeesExactlyOneNoninteractiveFrontend) {
  TempDir dir;
  // env itself, not a shell script: a shell would reorder the environment it passes on.
  // It gets no arguments, since env would run any it is given as a command.
  const std::string apt_get = (dir.path() / "apt-get").string();
  std::filesystem::create_symlink("/usr/bin/env", apt_get);
  testing::ScopedEnv frontend("DEBIAN_FRONTEND", "dialog");
  // Begins with the same letters as the real variable, so it would be lost if entries were matched
  // by prefix instead of by the whole name.
  testing::ScopedEnv similar("DEBIAN_FRONTENDX", "kept");

  std::vector<Line> apt_lines;
  ASSERT_EQ(RunCommandImpl(AptGetCommand({}), nullptr, CollectInto(apt_lines),
                           Resolver({{SetupTool::AptGet, apt_get}})),
            0);
  std::vector<std::string> frontend_entries;
  for (const std::string& entry : TextsOf(apt_lines, "stdout")) {
    // A prefix test on purpose: it picks up both variables, so a second DEBIAN_FRONTEND entry left
    // over from "dialog" would show in the list.
    if (entry.rfind("DEBIAN_FRONTEND", 0) == 0) {
      frontend_entries.push_back(entry);
    }
  }
  EXPECT_EQ(frontend_entries,
            (std::vector<std::string>{"DEBIAN_FRONTENDX=kept", "DEBIAN_FRONTEND=noninteractive"}));
  EXPECT_EQ(TextsOf(apt_lines, "stdout").back(), "DEBIAN_FRONTEND=noninteractive");

  // Other tools inherit the environment unchanged.
  EXPECT_EQ(Run(Script("echo \"$DEBIAN_FRONTEND\"")), 0);
  // The shell still sees "dialog", so the value for apt-get was not set in the program's own
  // environment.
  EXPECT_EQ(TextsOf(lines_, "stdout"), (std::vector<std::string>{"dialog"}));
}

// Restores descriptors 0, 1 and 2 after a test that ran with them closed.
class StandardDescriptorsClosed {
 public:
  StandardDescriptorsClosed() {
    for (int fd = 0; fd < 3; ++fd) {
      // The copy goes to descriptor 10 or above, so it does not take one of the low numbers being
      // freed, and it is close-on-exec, so commands do not inherit it.
      saved_[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
      ::close(fd);
    }
  }
  ~StandardDescriptorsClosed() {
    for (int fd = 0; fd < 3; ++fd) {
      ::dup2(saved_[fd], fd);
      ::close(saved_[fd]);
    }
  }

 private:
  int saved_[3] = {-1, -1, -1};
};

// With 0, 1 and 2 free, new descriptors the runner opens take just those numbers, and setting up
// the child's own streams must not overwrite one still needed.
TEST_F(ProcessRunnerTest, WorksWhenTheProgramStartedWithoutStandardDescriptors) {
  std::vector<Line> with_input;
  std::vector<Line> without_input;
  int rc_with_input = -1;
  int rc_without_input = -1;
  {
    // The results are declared outside this scope and checked after it, when the descriptors are
    // back and gtest can print a failure.
    StandardDescriptorsClosed closed;
    const std::string input = "in\n";
    rc_with_input = RunCommandImpl(Script("cat; echo err >&2"), &input, CollectInto(with_input),
                                   Resolver());
    rc_without_input = RunCommandImpl(Script("readlink /proc/$$/fd/0; echo err >&2"), nullptr,
                                      CollectInto(without_input), Resolver());
  }
  EXPECT_EQ(rc_with_input, 0);
  EXPECT_EQ(with_input, (std::vector<Line>{{"in", "stdout"}, {"err", "stderr"}}));
  EXPECT_EQ(rc_without_input, 0);
  EXPECT_EQ(without_input, (std::vector<Line>{{"/dev/null", "stdout"}, {"err", "stderr"}}));
}

// A descriptor the program's caller left open (norvex-setup 7</root-only-file), not
// close-on-exec, never reaches a command.
TEST_F(ProcessRunnerTest, DescriptorsTheCallerLeftOpenAreClosedInTheChild) {
  TempDir dir;
  const std::string file = dir.WriteFile("root-only", "secret\n", 0600).string();
  // One low and one very high number, so closing only the first few descriptors would not pass.
  // dup2 leaves close-on-exec off on the new descriptor, so both would survive an exec. The open
  // file limit has to be above 1000.
  for (const int inherited : {7, 1000}) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, inherited), inherited);
    ::close(fd);
  }
  const int rc = Run(Script(
      "for fd in 7 1000; do if [ -e /proc/self/fd/$fd ]; then echo \"$fd open\"; "
      "else echo \"$fd closed\"; fi; done"));
  ::close(7);
  ::close(1000);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(TextsOf(lines_, "stdout"), (std::vector<std::string>{"7 closed", "1000 closed"}));
}

TEST_F(ProcessRunnerTest, ConcurrentRunsKeepTheirOwnOutput) {
  constexpr int kThreads = 4;
  std::vector<std::vector<Line>> outputs(kThreads);
  std::vector<int> codes(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it. Each thread writes only to its own
    // element of vectors sized beforehand, so no lock is needed.
    threads.emplace_back([&, t] {
      const std::string input = "from " + std::to_string(t) + "\n";
      codes[t] = RunCommandImpl(Script("cat; seq 1 2000; exit \"$1\"", {std::to_string(t)}),
                                &input, CollectInto(outputs[t]), Resolver());
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    // The exit code equals the thread's number, so a status collected by the wrong thread would
    // show up.
    EXPECT_EQ(codes[t], t);
    const std::vector<std::string> texts = TextsOf(outputs[t], "stdout");
    // One line from cat and 2000 from seq; a line from another thread's command would change the
    // count.
    ASSERT_EQ(texts.size(), 2001u);
    EXPECT_EQ(texts.front(), "from " + std::to_string(t));
    EXPECT_EQ(texts.back(), "2000");
  }
}

}  // namespace
}  // namespace norvex
