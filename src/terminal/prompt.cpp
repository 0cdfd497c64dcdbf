// The terminal wizard's questions: a plain line with a default, and a line typed with echo
// switched off.

#include <unistd.h>

#include <iostream>
#include <string>
#include <string_view>

#include "exec/echo_off.h"
#include "exec/interruption.h"
#include "terminal/prompt.h"

namespace norvex::terminal {
namespace {

void PrintLabel(std::string_view label, std::string_view default_value) {
  std::cout << label;
  if (!default_value.empty()) std::cout << " [" << default_value << "]";
  std::cout << ": " << std::flush;
}

// Waits for the answer on a terminal; false when a signal came first. A terminal hands
// over whole lines, so waiting first cannot miss buffered input, and a signal caught just
// before the read still ends the wait. Input from elsewhere is read at once.
bool WaitForAnswer() {
  return ::isatty(STDIN_FILENO) != 1 || WaitReadableUnlessInterrupted(STDIN_FILENO);
}

// Reads one line; false at the end of input, on a read error or when a signal came. At
// the end of input (Ctrl-D, or an answer file without its last line break) or a signal
// the terminal shows no line break, so one is printed for the user; otherwise the next
// prompt or message would follow on the same line.
bool ReadAnswer(std::string& line) {
  if (!WaitForAnswer()) {
    std::cout << "\n" << std::flush;
    return false;
  }
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  if (std::cin.eof()) std::cout << "\n" << std::flush;
  return read;
}

}  // namespace

std::string PromptLine(std::string_view label, std::string_view default_value) {
  PrintLabel(label, default_value);
  std::string line;
  const bool answered = ReadAnswer(line);
  ThrowIfInterrupted();
  if (answered && !line.empty()) return line;
  return std::string(default_value);
}

std::string PromptSecret(std::string_view label) {
  PrintLabel(label, "");
  // Input that is no terminal, or a terminal whose echo cannot be switched, is read as is.
  EchoOff echo_off(STDIN_FILENO, EchoFailure::ShowInput);
  const bool hidden = echo_off.active();
  std::string line;
  if (hidden) {
    // The typed line break was not echoed either.
    if (WaitForAnswer()) std::getline(std::cin, line);
    echo_off.Restore();
    std::cout << "\n" << std::flush;
  } else {
    ReadAnswer(line);
  }
  ThrowIfInterrupted();
  return line;
}

}  // namespace norvex::terminal
