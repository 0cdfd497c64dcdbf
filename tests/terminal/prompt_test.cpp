// The wizard's questions driven through real pipes and a real pseudo-terminal, in a forked
// child that owns its standard streams.

#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <ostream>
#include <string>
#include <string_view>

#include "terminal/child_harness.h"
#include "terminal/prompt.h"

namespace norvex {
namespace {

using testing::ChildProcess;
using testing::MakePipe;
using testing::Pipe;
using testing::PseudoTerminal;

// The prompts on the process's own standard streams, which each child has redirected.
std::string Ask(std::string_view label, std::string_view default_value) {
  return terminal::AskLine(terminal::StandardInput(), std::cout, label, default_value);
}
std::string AskSecret(std::string_view label) {
  return terminal::AskSecret(terminal::StandardInput(), std::cout, label);
}

struct PipedRun {
  std::string result;  // what the child's prompts returned, joined by "|"
  std::string shown;   // what the child printed on standard output
};

// Standard input from a pipe filled with `input` (then closed), standard output to a pipe.
PipedRun RunWithPipes(const std::string& input, const std::function<std::string()>& prompts) {
  Pipe in = MakePipe();
  Pipe out = MakePipe();
  testing::WriteAllTo(in.write_end.get(), input);
  in.write_end.Close();
  ChildProcess child(
      [&] {
        ::dup2(in.read_end.get(), STDIN_FILENO);
        ::dup2(out.write_end.get(), STDOUT_FILENO);
      },
      prompts);
  in.read_end.Close();
  out.write_end.Close();
  PipedRun run;
  run.shown = testing::ReadToEnd(out.read_end.get());
  run.result = child.Result();
  return run;
}

struct AskLineCase {
  std::string input;
  std::string default_value;
  std::string expected;
};

// Printed readably, so that the discovered test names stay the same from build to build.
void PrintTo(const AskLineCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.input) << " default "
      << ::testing::PrintToString(c.default_value);
}

class AskLineAnswers : public ::testing::TestWithParam<AskLineCase> {};

TEST_P(AskLineAnswers, TypedLineOrDefault) {
  const AskLineCase& c = GetParam();
  const PipedRun run =
      RunWithPipes(c.input, [&] { return Ask("Question", c.default_value); });
  EXPECT_EQ(run.result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AskLineAnswers,
    ::testing::Values(AskLineCase{"", "yes", "yes"},           // input closed
                      AskLineCase{"\n", "yes", "yes"},         // empty line
                      AskLineCase{" no\n", "yes", " no"},      // kept exactly, blank included
                      AskLineCase{"Yes \n", "no", "Yes "},     // no case change, no trimming
                      AskLineCase{"last", "x", "last"},        // final line without newline
                      AskLineCase{"", "", ""},                 // nothing typed, no default
                      AskLineCase{"a\nb\n", "", "a"}),         // one line per prompt
    [](const ::testing::TestParamInfo<AskLineCase>& info) {
      return "Case" + std::to_string(info.index);
    });

TEST(AskLine, LabelShowsTheDefaultInBrackets) {
  const PipedRun run = RunWithPipes("\n\n", [] {
    const std::string first = Ask("Repository", "community");
    return first + "|" + Ask("Extra packages", "");
  });
  EXPECT_EQ(run.shown, "Repository [community]: Extra packages: ");
  EXPECT_EQ(run.result, "community|");
}

TEST(AskLine, EveryPromptAfterTheEndOfInputGivesItsDefault) {
  const PipedRun run = RunWithPipes("first\n", [] {
    const std::string a = Ask("A", "a");
    const std::string b = Ask("B", "b");
    return a + "|" + b + "|" + Ask("C", "c");
  });
  EXPECT_EQ(run.result, "first|b|c");
}

// Where the input ends before a line break, the prompt's line is ended for the user, so
// that what follows starts on a line of its own.
TEST(AskLine, EndOfInputEndsThePromptsLine) {
  struct Case {
    std::string input;
    std::string shown;
  };
  const Case cases[] = {
      {"", "Q [d]: \n"},         // closed input
      {"last", "Q [d]: \n"},     // an answer file without its final line break
      {"typed\n", "Q [d]: "},    // a whole line: nothing added
  };
  for (const Case& c : cases) {
    const PipedRun run = RunWithPipes(c.input, [] { return Ask("Q", "d"); });
    EXPECT_EQ(run.shown, c.shown) << c.input;
  }
  const PipedRun run = RunWithPipes("first\n", [] {
    const std::string a = Ask("A", "a");
    const std::string b = Ask("B", "b");
    return a + "|" + b + "|" + Ask("C", "c");
  });
  EXPECT_EQ(run.shown, "A [a]: B [b]: \nC [c]: \n");
}

// A Ctrl-D at the first question of a terminal: every later question, the hidden one
// too, takes its default at once, and a line typed afterwards is never read.
TEST(AskLine, AfterCtrlDOnATerminalNoPromptWaits) {
  PseudoTerminal terminal;
  ChildProcess child([] {}, [&] {
    terminal.BecomeControllingTerminal(true);
    const std::string a = Ask("A", "a");
    const std::string b = Ask("B", "b");
    const std::string secret = AskSecret("Password");
    return a + "|" + b + "|" + secret + "|" + Ask("C", "c");
  });
  testing::ReadUntil(terminal.primary(), "A [a]: ");
  terminal.Type("\x04");
  const std::string shown = testing::ReadUntil(terminal.primary(), "C [c]: \r\n");
  EXPECT_EQ(child.Result(), "a|b||c");
  EXPECT_EQ(shown, "\r\nB [b]: \r\nPassword: \r\nC [c]: \r\n");
}

TEST(AskSecret, EndOfRedirectedInputEndsThePromptsLine) {
  const PipedRun run = RunWithPipes("", [] { return AskSecret("Password"); });
  EXPECT_EQ(run.result, "");
  EXPECT_EQ(run.shown, "Password: \n");
}

TEST(AskSecret, RedirectedInputReadsTheFirstLineAndAddsNoNewline) {
  const PipedRun run = RunWithPipes("s3cret pass\nsecond\n", [] {
    return AskSecret("Subscription password");
  });
  EXPECT_EQ(run.result, "s3cret pass");
  EXPECT_EQ(run.shown, "Subscription password: ");
}

TEST(AskSecret, EmptyLineIsReturnedWithoutDefault) {
  const PipedRun run = RunWithPipes("\n", [] { return AskSecret("Password"); });
  EXPECT_EQ(run.result, "");
}

// The child reads the password on a pseudo-terminal and reports it with the echo flag
// it finds afterwards.
std::string SecretThenEchoState(const PseudoTerminal& terminal) {
  terminal.BecomeControllingTerminal(true);
  const std::string secret = AskSecret("Subscription password");
  termios attributes{};
  ::tcgetattr(STDIN_FILENO, &attributes);
  return secret + "|echo " + ((attributes.c_lflag & ECHO) != 0 ? "on" : "off");
}

TEST(AskSecret, TerminalDoesNotEchoThePasswordAndEchoesAgainAfterwards) {
  PseudoTerminal terminal;
  ChildProcess child([] {}, [&] { return SecretThenEchoState(terminal); });
  const std::string before = testing::ReadUntil(terminal.primary(), "Subscription password: ");
  terminal.AwaitEchoOff();
  terminal.Type("hunter2\n");
  const std::string after = testing::ReadToEnd(terminal.primary());
  EXPECT_EQ(child.Result(), "hunter2|echo on");
  EXPECT_EQ(before, "Subscription password: ");
  // Only the prompt's own line end; the typed characters never come back.
  EXPECT_EQ(after, "\r\n");
}

// Echo comes back without discarding what was typed after the hidden line: the next
// question gets it.
TEST(AskSecret, AnswerTypedAheadGoesToTheNextQuestion) {
  PseudoTerminal terminal;
  ChildProcess child([] {}, [&] {
    terminal.BecomeControllingTerminal(true);
    const std::string secret = AskSecret("Subscription password");
    return secret + "|" + Ask("Next", "default");
  });
  testing::ReadUntil(terminal.primary(), "Subscription password: ");
  terminal.AwaitEchoOff();
  terminal.Type("hunter2\nahead\n");
  testing::ReadToEnd(terminal.primary());
  EXPECT_EQ(child.Result(), "hunter2|ahead");
}

TEST(AskSecret, EchoReturnsWhenInputEndsHalfWay) {
  PseudoTerminal terminal;
  ChildProcess child([] {}, [&] { return SecretThenEchoState(terminal); });
  testing::ReadUntil(terminal.primary(), "Subscription password: ");
  terminal.AwaitEchoOff();
  terminal.Type("hun\x04\x04");  // end of file in the middle of the line
  const std::string after = testing::ReadToEnd(terminal.primary());
  EXPECT_EQ(child.Result(), "hun|echo on");
  EXPECT_EQ(after.find("hun"), std::string::npos);
}

}  // namespace
}  // namespace norvex
