// The echo-off guard on a real pseudo-terminal, in forked children that own it.

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "exec/echo_off.h"
#include "exec/interruption.h"
#include "terminal/child_harness.h"

namespace norvex {
namespace {

using testing::ChildProcess;
using testing::FailureOf;
using testing::PseudoTerminal;

// A second signal ends the program at once, from the handler; the attributes the guard
// saved must be put back there, since no destructor runs.
TEST(EchoOff, SecondSignalWhileEchoIsOffPutsEchoBack) {
  PseudoTerminal terminal;
  ChildProcess child([] {}, [&] {
    const int fd = terminal.BecomeControllingTerminal(true);
    ::dup2(fd, STDERR_FILENO);
    InstallInterruptionHandlers();
    EchoOff echo_off(fd, EchoFailure::Refuse);
    ::raise(SIGINT);
    ::raise(SIGINT);
    return std::string("the second signal did not end the program");
  });
  const std::string shown = testing::ReadToEnd(terminal.primary());
  EXPECT_EQ(child.Result(), "");
  EXPECT_NE(shown.find("Setup interrupted by SIGINT."), std::string::npos) << shown;
  EXPECT_TRUE(terminal.EchoOn());
}

// Restore() and the end of the scope both put back what was saved, and nothing else.
TEST(EchoOff, RestoreAndScopeEndPutTheSavedAttributesBack) {
  for (const EchoFailure rule : {EchoFailure::ShowInput, EchoFailure::Refuse}) {
    for (const bool explicit_restore : {true, false}) {
      PseudoTerminal terminal;
      ChildProcess child([] {}, [&] {
        const int fd = terminal.BecomeControllingTerminal(false);
        termios before{};
        ::tcgetattr(fd, &before);
        before.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);  // a mark of the caller's own
        ::tcsetattr(fd, TCSANOW, &before);
        std::string seen;
        {
          EchoOff echo_off(fd, rule);
          seen = echo_off.active() ? "off" : "not active";
          if (explicit_restore) {
            echo_off.Restore();
            seen += echo_off.active() ? " still active" : " restored";
          }
        }
        termios after{};
        ::tcgetattr(fd, &after);
        return seen + (after.c_lflag == before.c_lflag ? " same" : " changed");
      });
      EXPECT_EQ(child.Result(), explicit_restore ? "off restored same" : "off same");
    }
  }
}

// Input that is no terminal: read as it is, or refused.
TEST(EchoOff, NoTerminalIsShownOrRefusedByRule) {
  testing::Pipe pipe = testing::MakePipe();
  EXPECT_EQ(FailureOf([&] {
              EchoOff echo_off(pipe.read_end.get(), EchoFailure::ShowInput);
              if (echo_off.active()) throw std::runtime_error("active on a pipe");
              echo_off.Restore();
            }),
            "no failure");
  EXPECT_EQ(FailureOf([&] { EchoOff echo_off(pipe.read_end.get(), EchoFailure::Refuse); }),
            "Cannot inspect terminal settings: Inappropriate ioctl for device");
}

// A terminal that hangs up while echo is off cannot get its attributes back: the wizard's
// rule goes on, the credential prompt's rule reports it.
TEST(EchoOff, RestoreAfterAHangUpFailsOnlyByRule) {
  struct Case {
    EchoFailure rule;
    std::string result;
  };
  for (const Case& c : {Case{EchoFailure::ShowInput, "no failure"},
                        Case{EchoFailure::Refuse,
                             "Cannot restore terminal echo: Input/output error"}}) {
    auto terminal = std::make_unique<PseudoTerminal>();
    ChildProcess child([&] { ::close(terminal->primary()); }, [&] {
      ::signal(SIGHUP, SIG_IGN);
      const int fd = terminal->BecomeControllingTerminal(false);
      return FailureOf([&] {
        EchoOff echo_off(fd, c.rule);
        char byte = 0;
        while (::read(fd, &byte, 1) > 0) {
        }  // until the hang-up
        echo_off.Restore();
      });
    });
    terminal->AwaitEchoOff();
    terminal.reset();
    EXPECT_EQ(child.Result(), c.result);
  }
}

}  // namespace
}  // namespace norvex
