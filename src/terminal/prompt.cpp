// The terminal wizard's questions: a plain line with a default, and a line typed with echo
// switched off.

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <string_view>

#include "terminal/terminal_prompt.h"

namespace norvex::terminal {
namespace {

// Switches echo off on a terminal for its lifetime. Inactive when the descriptor is not a
// terminal or its attributes cannot be read or changed; the input then stays visible.
class EchoSuspension {
 public:
  explicit EchoSuspension(int fd) : fd_(fd) {
    if (::isatty(fd_) != 1 || ::tcgetattr(fd_, &saved_) != 0) return;
    termios hidden = saved_;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &hidden) == 0;
  }
  EchoSuspension(const EchoSuspension&) = delete;
  EchoSuspension& operator=(const EchoSuspension&) = delete;
  ~EchoSuspension() { Restore(); }

  bool active() const { return active_; }

  void Restore() {
    if (!active_) return;
    ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    active_ = false;
  }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

void PrintLabel(std::string_view label, std::string_view default_value) {
  std::cout << label;
  if (!default_value.empty()) std::cout << " [" << default_value << "]";
  std::cout << ": " << std::flush;
}

}  // namespace

std::string PromptLine(std::string_view label, std::string_view default_value) {
  PrintLabel(label, default_value);
  std::string line;
  if (std::getline(std::cin, line) && !line.empty()) return line;
  return std::string(default_value);
}

std::string PromptSecret(std::string_view label) {
  PrintLabel(label, "");
  EchoSuspension echo_off(STDIN_FILENO);
  const bool hidden = echo_off.active();
  std::string line;
  std::getline(std::cin, line);
  echo_off.Restore();
  if (hidden) std::cout << "\n" << std::flush;
  return line;
}

}  // namespace norvex::terminal
