#pragma once
// Echo switched off on a terminal while a hidden line is typed, registered with the
// interruption handlers so that a second signal, which ends the program at once, still
// puts the terminal back.

#include <termios.h>

#include <optional>

#include "exec/interruption.h"

namespace norvex {

// What a prompt does when the terminal's echo cannot be switched.
enum class EchoFailure {
  // Goes on with the terminal as it is: the input stays visible when echo cannot be
  // switched off (input that is no terminal, for one), and a failed restore is ignored.
  ShowInput,
  // Never reads a secret visibly: failing to switch echo off throws, and so does failing
  // to switch it back on.
  Refuse,
};

// Holds echo off from construction until Restore() or the end of its scope. Both ways back
// set the saved attributes at once (TCSANOW), as the second-signal handler does.
class EchoOff {
 public:
  // With EchoFailure::Refuse, throws std::runtime_error "Cannot inspect terminal settings:
  // <error>" or "Cannot hide terminal input: <error>".
  EchoOff(int fd, EchoFailure on_failure);
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  // With EchoFailure::Refuse, a failure is only noted on standard error: the failure that
  // ends the scope early is the one that travels on.
  ~EchoOff();

  // Whether echo is off now.
  bool active() const { return active_; }

  // Switches echo back on; with EchoFailure::Refuse, throws std::runtime_error "Cannot
  // restore terminal echo: <error>" when that fails.
  void Restore();

 private:
  // 0, or the error of switching echo back on.
  int SwitchBack();

  int fd_;
  EchoFailure on_failure_;
  termios saved_{};
  bool active_ = false;
  std::optional<TerminalRestoreOnAbort> abort_restore_;
};

}  // namespace norvex
