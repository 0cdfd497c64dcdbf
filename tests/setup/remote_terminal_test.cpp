// The credential prompt's terminal primitives on real pipes and a real pseudo-terminal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "session/remote_terminal.h"
#include "terminal/child_harness.h"

namespace norvex {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ChildProcess;
using testing::FailureOf;
using testing::MakePipe;
using testing::Pipe;
using testing::PseudoTerminal;

// A pipe holding `bytes` whose write end stays open unless closed is set.
Pipe PipeHolding(const std::string& bytes, bool closed) {
  // The bytes are written before anyone reads, so they must fit into the pipe's buffer or the
  // write would block for good. Closing the write end makes a reader see the end of input after
  // the last byte; leaving it open makes it wait.
  Pipe pipe = MakePipe();
  testing::WriteAllTo(pipe.write_end.get(), bytes);
  if (closed) pipe.write_end.Close();
  return pipe;
}

TEST(ReadTerminalLine, LineEndsAtLineFeedOrCarriageReturnWithBytesUnchanged) {
  struct Case {
    std::string input;
    std::string first;
    std::string second;
  };
  // A carriage return and a line feed each end a line by themselves, so "\r\n" ends one line and
  // then an empty one. Spaces, tabs and bytes that are not text come back untouched.
  for (const Case& c : {Case{"alice\nbob\n", "alice", "bob"}, Case{"alice\rbob\r", "alice", "bob"},
                        Case{"  spaced \t\n\n", "  spaced \t", ""},
                        Case{"\xff\x01ok\r\n", "\xff\x01ok", ""}}) {
    Pipe pipe = PipeHolding(c.input, true);
    // Must not consume anything beyond the line end, or the second call would find "bob" gone.
    EXPECT_EQ(ReadTerminalLine(pipe.read_end.get(), false), c.first);
    EXPECT_EQ(ReadTerminalLine(pipe.read_end.get(), false), c.second);
  }
}

TEST(ReadTerminalLine, EndOfInputBeforeTheLineEndFails) {
  for (const char* input : {"", "half"}) {
    Pipe pipe = PipeHolding(input, true);
    EXPECT_EQ(FailureOf([&] { ReadTerminalLine(pipe.read_end.get(), false); }),
              "Terminal input closed before credentials were complete.");
  }
}

TEST(ReadTerminalLine, InvalidDescriptorIsUnavailable) {
  Pipe pipe = MakePipe();
  // Keeps the number after the descriptor is closed. Nothing is opened in between, so it still
  // refers to no open file when it is read.
  const int stale = pipe.read_end.get();
  pipe.read_end.Close();
  EXPECT_EQ(FailureOf([&] { ReadTerminalLine(stale, false); }), "Terminal input became unavailable.");
}

TEST(ReadTerminalLine, HiddenInputNeedsATerminal) {
  Pipe pipe = PipeHolding("secret\n", true);
  // A pipe has no terminal settings, so hidden input fails instead of falling back to a visible
  // read.
  EXPECT_EQ(FailureOf([&] { ReadTerminalLine(pipe.read_end.get(), true); }),
            "Cannot inspect terminal settings: Inappropriate ioctl for device");
}

TEST(ReadTerminalLine, StopRequestedBeforeReadingCancels) {
  // A whole line is ready and the write end is open, so neither missing input nor an end of input
  // can explain the failure: the stop check comes first.
  Pipe pipe = PipeHolding("ready\n", false);
  EXPECT_EQ(FailureOf([&] { ReadTerminalLine(pipe.read_end.get(), false, [] { return true; }); }),
            "Terminal credential prompt cancelled by server shutdown.");
}

TEST(ReadTerminalLine, StopWhileWaitingForInputCancels) {
  // Nothing is ever typed; only the slices and the stop check can end the wait.
  ChildProcess child([] {}, [] {
    Pipe pipe = MakePipe();
    std::atomic<bool> stopping{false};
    std::thread stopper([&] {
      // Waits for three slices, so the read has to time out and start again before the stop is
      // set.
      std::this_thread::sleep_for(std::chrono::milliseconds(3 * kTerminalReadSliceMs));
      stopping = true;
    });
    const std::string failure = FailureOf(
        [&] { ReadTerminalLine(pipe.read_end.get(), false, [&] { return stopping.load(); }); });
    // The thread must be joined before it goes out of scope, since destroying a running
    // std::thread ends the process, and it also uses the local flag.
    stopper.join();
    return failure;
  });
  EXPECT_EQ(child.Result(), "Terminal credential prompt cancelled by server shutdown.");
}

TEST(ReadTerminalLine, HiddenLineOnATerminalIsNotEchoedAndEchoReturns) {
  PseudoTerminal terminal;
  ChildProcess child([] {}, [&] {
    const int fd = terminal.BecomeControllingTerminal(false);
    WriteTerminal(fd, "Subscription password: ");
    std::string line = ReadTerminalLine(fd, true);
    // Reads the settings back after the call and adds the echo state to the result, the only thing
    // the child hands to the test.
    termios attributes{};
    ::tcgetattr(fd, &attributes);
    return line + ((attributes.c_lflag & ECHO) != 0 ? "|echo on" : "|echo off");
  });
  testing::ReadUntil(terminal.primary(), "Subscription password: ");
  // The prompt appears before echo is switched off. Typing in between would let the terminal show
  // the password and make the test fail at random.
  terminal.AwaitEchoOff();
  terminal.Type("s3cr3t pass\r");
  const std::string after = testing::ReadToEnd(terminal.primary());
  EXPECT_EQ(child.Result(), "s3cr3t pass|echo on");
  // One line break is all that follows the prompt, so no character of the password was shown.
  EXPECT_EQ(after, "\r\n");
}

TEST(ReadTerminalLine, EchoReturnsWhenHiddenInputEndsHalfWay) {
  PseudoTerminal terminal;
  ChildProcess child([] {}, [&] {
    const int fd = terminal.BecomeControllingTerminal(false);
    WriteTerminal(fd, "Subscription password: ");
    const std::string failure = FailureOf([&] { ReadTerminalLine(fd, true); });
    termios attributes{};
    ::tcgetattr(fd, &attributes);
    return failure + ((attributes.c_lflag & ECHO) != 0 ? "|echo on" : "|echo off");
  });
  testing::ReadUntil(terminal.primary(), "Subscription password: ");
  terminal.AwaitEchoOff();
  // On a line-buffered terminal the first Ctrl-D hands over the pending "hal", and the second,
  // with nothing pending, gives a read of zero bytes, which means end of input.
  terminal.Type("hal\x04\x04");  // end of file in the middle of the line
  const std::string after = testing::ReadToEnd(terminal.primary());
  EXPECT_EQ(child.Result(), "Terminal input closed before credentials were complete.|echo on");
  EXPECT_THAT(after, Not(HasSubstr("hal")));
}

TEST(WriteTerminal, WritesEverythingToAPipe) {
  const std::string text(200000, 'x');  // several pipe buffers
  Pipe pipe = MakePipe();
  std::string received;
  // The reader has to run before the write starts, because the text does not fit into the pipe and
  // WriteTerminal would otherwise block.
  std::thread reader([&] { received = testing::ReadToEnd(pipe.read_end.get()); });
  WriteTerminal(pipe.write_end.get(), text);
  // Closing the write end is what lets ReadToEnd finish, so it must come before the join.
  pipe.write_end.Close();
  reader.join();
  EXPECT_EQ(received, text);
}

TEST(WriteTerminal, FailureCarriesTheSystemsText) {
  // This device opens normally but fails every write with "no space left", which gives a write
  // error without filling a disk.
  testing::OwnedFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_GE(full.get(), 0);
  EXPECT_EQ(FailureOf([&] { WriteTerminal(full.get(), "Subscription login: "); }),
            "Cannot write to terminal: No space left on device");
}

constexpr int kLockWindowMs = 200;

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Moves on by one character after each match, so overlapping matches count: "aa" is found twice
  // in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Runs the whole terminal prompt in a child whose controlling terminal is the test's
// pseudo-terminal; the result is "login|password" or the failure.
std::string PromptThrough(PseudoTerminal& terminal, const std::string& login,
                          const std::string& password) {
  // The child takes the terminal in its first function, before the prompt in the second one looks
  // for it.
  ChildProcess child([&] { terminal.BecomeControllingTerminal(false); }, [] {
    const TerminalCredentials credentials = PromptCredentialsOnTerminal({});
    return credentials.login + "|" + credentials.password;
  });
  testing::ReadUntil(terminal.primary(), "Subscription login: ");
  terminal.Type(login + "\n");
  testing::ReadUntil(terminal.primary(), "Subscription password: ");
  terminal.AwaitEchoOff();
  terminal.Type(password + "\n");
  testing::ReadToEnd(terminal.primary());
  return child.Result();
}

TEST(PromptCredentialsOnTerminal, BothAnswersAreRequired) {
  // An empty login does not cut the prompt short: PromptThrough still waits for the password
  // question, so the answers are judged after both are in.
  for (const auto& [login, password] :
       {std::pair{"", "pw"}, std::pair{"alice", ""}, std::pair{"", ""}}) {
    PseudoTerminal terminal;
    EXPECT_EQ(PromptThrough(terminal, login, password),
              "error: Subscription login and password are required.");
  }
}

TEST(PromptCredentialsOnTerminal, TypedAnswersAreReturned) {
  PseudoTerminal terminal;
  // Spaces around the login and inside the password are kept.
  EXPECT_EQ(PromptThrough(terminal, " alice ", "p w"), " alice |p w");
}

TEST(PromptCredentialsOnTerminal, OnlyOnePromptAtATime) {
  PseudoTerminal terminal;
  ChildProcess child([&] { terminal.BecomeControllingTerminal(false); }, [] {
    std::string first, second;
    std::thread other([&] { second = PromptCredentialsOnTerminal({}).login; });
    first = PromptCredentialsOnTerminal({}).login;
    other.join();
    // Either thread may get the terminal first, so the two logins are sorted to make the result
    // the same each time.
    return first < second ? first + "|" + second : second + "|" + first;
  });
  // The second prompt starts only once the first has read both of its answers.
  std::string seen = testing::ReadUntil(terminal.primary(), "Subscription login: ");
  // Room for a second prompt to show itself early if nothing held it back.
  std::this_thread::sleep_for(std::chrono::milliseconds(kLockWindowMs));
  terminal.Type("one\n");
  // Passes on the text read so far, so the count below covers everything since the start,
  // including the waiting time.
  seen = testing::ReadUntil(terminal.primary(), "Subscription password: ", seen);
  EXPECT_EQ(Occurrences(seen, "Remote browser selected"), 1u) << seen;
  terminal.AwaitEchoOff();
  terminal.Type("pw1\n");
  // Called without seen, which already holds a login prompt. This one must be new, and it appears
  // only after the first password was entered.
  testing::ReadUntil(terminal.primary(), "Subscription login: ");
  terminal.Type("two\n");
  testing::ReadUntil(terminal.primary(), "Subscription password: ");
  terminal.AwaitEchoOff();
  terminal.Type("pw2\n");
  testing::ReadToEnd(terminal.primary());
  EXPECT_EQ(child.Result(), "one|two");
}

}  // namespace
}  // namespace norvex
