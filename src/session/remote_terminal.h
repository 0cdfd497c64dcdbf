#pragma once
// The subscription credential prompt on the program's own terminal, used when the browser
// is not on this machine: one prompt at a time in the process, hidden password input, and
// reads in short slices so a server shutdown ends the wait.

#include <functional>
#include <string>
#include <string_view>

namespace norvex {

inline constexpr const char* kControllingTerminalPath = "/dev/tty";
inline constexpr int kTerminalReadSliceMs = 100;

// Writes every byte of text; throws std::runtime_error "Cannot write to terminal: <error>".
void WriteTerminal(int fd, std::string_view text);

// One line without its terminator ("\n" or "\r"). With hidden set, echo is off while the
// line is typed and the terminal's attributes are restored before returning or failing.
// Throws std::runtime_error, among others "Terminal credential prompt cancelled by server
// shutdown." once `cancelled` (checked between the read slices) returns true.
using PromptCancelled = std::function<bool()>;
std::string ReadTerminalLine(int fd, bool hidden, const PromptCancelled& cancelled = {});

struct TerminalCredentials {
  std::string login;
  std::string password;
};

// Opens the controlling terminal and asks for the subscription login and password there.
// Only one such prompt runs at a time in the process.
TerminalCredentials PromptCredentialsOnTerminal(const PromptCancelled& cancelled);

}  // namespace norvex
