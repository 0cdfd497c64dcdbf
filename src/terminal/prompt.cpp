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

void PrintLabel(std::ostream& out, std::string_view label, std::string_view default_value) {
  out << label;
  if (!default_value.empty()) out << " [" << default_value << "]";
  out << ": " << std::flush;
}

// Waits for the answer on a terminal; false when a signal came first. A terminal hands
// over whole lines, so waiting first cannot miss buffered input, and a signal caught just
// before the read still ends the wait. Input from elsewhere is read at once.
bool WaitForAnswer(int fd) {
  return fd < 0 || ::isatty(fd) != 1 || WaitReadableUnlessInterrupted(fd);
}

// Reads one line; false at the end of input, on a read error or when a signal came. At
// the end of input (Ctrl-D, or an answer file without its last line break) or a signal
// the terminal shows no line break, so one is printed for the user; otherwise the next
// prompt or message would follow on the same line.
bool ReadAnswer(PromptInput input, std::ostream& out, std::string& line) {
  // Once the input has ended (a Ctrl-D at an earlier prompt) nothing more is read: the
  // stream would fail at once, after the wait would have taken a line it never reads.
  if (!input.in.good() || !WaitForAnswer(input.fd)) {
    out << "\n" << std::flush;
    return false;
  }
  const bool read = static_cast<bool>(std::getline(input.in, line));
  if (input.in.eof()) out << "\n" << std::flush;
  return read;
}

}  // namespace

PromptInput StandardInput() { return PromptInput{std::cin, STDIN_FILENO}; }

std::string AskLine(PromptInput input, std::ostream& out, std::string_view label,
                       std::string_view default_value) {
  PrintLabel(out, label, default_value);
  std::string line;
  const bool answered = ReadAnswer(input, out, line);
  ThrowIfInterrupted();
  if (answered && !line.empty()) return line;
  return std::string(default_value);
}

std::string AskSecret(PromptInput input, std::ostream& out, std::string_view label) {
  PrintLabel(out, label, "");
  std::string line;
  // Input that is no terminal, or a terminal whose echo cannot be switched, is read as is.
  if (!input.in.good()) {
    out << "\n" << std::flush;
    ThrowIfInterrupted();
    return line;
  }
  EchoOff echo_off(input.fd, EchoFailure::ShowInput);
  if (echo_off.active()) {
    // The typed line break was not echoed either.
    if (WaitForAnswer(input.fd)) std::getline(input.in, line);
    echo_off.Restore();
    out << "\n" << std::flush;
  } else {
    ReadAnswer(input, out, line);
  }
  ThrowIfInterrupted();
  return line;
}

}  // namespace norvex::terminal
