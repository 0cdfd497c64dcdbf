// The subscription credential prompt on the controlling terminal.

#include "session/remote_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>

#include "base/error_text.h"
#include "base/unique_fd.h"
#include "exec/echo_off.h"
#include "exec/interruption.h"

namespace norvex {
namespace {

constexpr std::string_view kTerminalIntro =
    "\nRemote browser selected the Norvex Subscription repository.\n"
    "Enter credentials here; they are not shown or sent in the browser.\n";
constexpr std::string_view kNoTerminalMessage =
    "Subscription credentials are required. Re-run norvex-setup from an interactive terminal, "
    "use a local loopback browser session, or choose the community repository.";

std::runtime_error SystemFailure(std::string_view context, int error_number) {
  return std::runtime_error(std::string(context) + ErrorText(error_number));
}

std::mutex& TerminalPromptLock() {
  static std::mutex lock;
  return lock;
}

// Waits in short slices until fd can be read or has hung up.
void WaitForTerminalInput(int fd, const PromptCancelled& cancelled) {
  for (;;) {
    if (cancelled && cancelled()) {
      ThrowIfInterrupted();  // the server stops because of a signal: name it
      throw std::runtime_error("Terminal credential prompt cancelled by server shutdown.");
    }
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, kTerminalReadSliceMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw SystemFailure("Cannot wait for terminal input: ", errno);
    }
    if (ready == 0) continue;
    if ((entry.revents & (POLLERR | POLLNVAL)) != 0) {
      throw std::runtime_error("Terminal input became unavailable.");
    }
    if ((entry.revents & (POLLIN | POLLHUP)) != 0) return;
  }
}

char ReadTerminalByte(int fd) {
  for (;;) {
    char byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got == 1) return byte;
    if (got == 0) throw std::runtime_error("Terminal input closed before credentials were complete.");
    if (errno != EINTR) throw SystemFailure("Cannot read terminal input: ", errno);
  }
}

std::string ReadLineBytes(int fd, const PromptCancelled& cancelled) {
  std::string line;
  for (;;) {
    WaitForTerminalInput(fd, cancelled);
    const char byte = ReadTerminalByte(fd);
    if (byte == '\n' || byte == '\r') return line;
    line += byte;
  }
}

}  // namespace

void WriteTerminal(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of nothing leaves errno as it was; name it as the I/O failure it is.
      throw SystemFailure("Cannot write to terminal: ", written == 0 ? EIO : errno);
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string ReadTerminalLine(int fd, bool hidden, const PromptCancelled& cancelled) {
  if (!hidden) return ReadLineBytes(fd, cancelled);
  // A credential is never read visibly.
  EchoOff echo_off(fd, EchoFailure::Refuse);
  std::string line = ReadLineBytes(fd, cancelled);
  echo_off.Restore();
  WriteTerminal(fd, "\n");
  return line;
}

TerminalCredentials PromptCredentialsOnTerminal(const PromptCancelled& cancelled) {
  std::lock_guard hold(TerminalPromptLock());
  UniqueFd terminal(::open(kControllingTerminalPath, O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!terminal.Valid()) throw std::runtime_error(std::string(kNoTerminalMessage));
  WriteTerminal(terminal.Get(), kTerminalIntro);
  TerminalCredentials credentials;
  WriteTerminal(terminal.Get(), "Subscription login: ");
  credentials.login = ReadTerminalLine(terminal.Get(), false, cancelled);
  WriteTerminal(terminal.Get(), "Subscription password: ");
  credentials.password = ReadTerminalLine(terminal.Get(), true, cancelled);
  if (credentials.login.empty() || credentials.password.empty()) {
    throw std::runtime_error("Subscription login and password are required.");
  }
  return credentials;
}

}  // namespace norvex
