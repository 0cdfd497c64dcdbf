#pragma once
// Ctrl-C, termination, quit and hang-up. The handlers only record the first SIGINT,
// SIGTERM, SIGHUP or SIGQUIT and make a pipe readable; every wait of the program that can
// last (the command runner, the prompts, the web server) watches that pipe and winds down
// from there. A second signal ends the program at once, restoring the terminal first; so
// does every other signal that ends a program by default, which then ends it as it would
// have.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "exec/setup_tool.h"

namespace norvex {

// How long a command is given to end by itself after it was passed the signal, before it
// is killed. Package managers get longer, so that they are not cut off while unpacking.
inline constexpr std::chrono::seconds kCommandGraceTime{5};
inline constexpr std::chrono::seconds kPackageManagerGraceTime{60};
inline constexpr int kInterruptedExitBase = 128;

// Raised where work stops because a signal came: when a command would start, when a
// running command was interrupted, at a prompt. Derived from std::exception only, so that
// the handlers of failed steps (std::runtime_error) let it pass.
class InterruptedError : public std::exception {
 public:
  explicit InterruptedError(int signal);
  const char* what() const noexcept override { return message_.c_str(); }
  int signal() const { return signal_; }

 private:
  int signal_;
  std::string message_;
};

// Catches SIGINT, SIGTERM, SIGHUP and SIGQUIT (a signal the program was started with
// ignored stays ignored), and every other signal that ends a program by default (SIGUSR1,
// SIGALRM, SIGSEGV, the real-time ones, ...) where no one handles it yet: the running
// command is killed, the terminal put back and the private files removed (as by a second
// signal), then the signal ends the program as it would have. Call once at the start of main, before any thread exists. Throws
// std::system_error when the pipe or a handler cannot be set up.
void InstallInterruptionHandlers();

// The first signal caught, or 0.
int InterruptionSignal();

// Readable from the first signal on, and stays so; -1 before the handlers are installed.
int InterruptionFd();

// Throws InterruptedError once a signal was caught. From then on SIGPIPE is blocked for
// the calling thread, so that a clean-up message to a vanished reader fails quietly.
void ThrowIfInterrupted();

// Blocks SIGPIPE for the calling thread, for the messages written after a signal: a
// vanished reader then fails the write quietly instead of ending the clean-up.
void BlockSigpipeForCleanup();

// Waits until fd is readable (true) or a signal was caught (false). A failing poll also
// returns true: the read that follows reports the descriptor's error.
bool WaitReadableUnlessInterrupted(int fd);

// "SIGINT", "SIGTERM", "SIGHUP", or "signal <n>".
std::string SignalName(int signal);

// "Setup interrupted by <name>."
std::string InterruptionMessage(int signal);

// 128 + the signal.
inline int InterruptedExitStatus(int signal) { return kInterruptedExitBase + signal; }

// The process group of the command that is running; a second signal is passed to it
// before the program ends. 0 clears it.
void SetRunningCommandGroup(pid_t group);

// Terminal attributes to put back when a second signal ends the program at once (echo
// switched off for a hidden prompt). Held for the scope of the object.
class TerminalRestoreOnAbort {
 public:
  TerminalRestoreOnAbort(int fd, const termios& attributes);
  TerminalRestoreOnAbort(const TerminalRestoreOnAbort&) = delete;
  TerminalRestoreOnAbort& operator=(const TerminalRestoreOnAbort&) = delete;
  ~TerminalRestoreOnAbort();
};

// At most this many RemoveOnAbort at once (the browser's redirect page and a setup
// script's directory); one more is not removed by a second signal.
inline constexpr std::size_t kMaxRemovalsOnAbort = 4;

// A private directory holding one file, both removed when a second signal ends the program
// at once, so that they do not outlive it (the browser's redirect page, a downloaded setup
// script). Held for the scope of the object, which must not outlive directory_fd.
class RemoveOnAbort {
 public:
  RemoveOnAbort(int directory_fd, const std::string& directory, const std::string& file_name);
  RemoveOnAbort(const RemoveOnAbort&) = delete;
  RemoveOnAbort& operator=(const RemoveOnAbort&) = delete;
  ~RemoveOnAbort();

 private:
  int slot_ = -1;  // -1: not registered
};

// The run record's descriptor and the line that names it: a second signal writes its lines
// to the record too, and that line after them to standard error. At most one is held at
// once, for the scope of the object; line is cut to kMaxRecordLineOnAbort bytes.
inline constexpr std::size_t kMaxRecordLineOnAbort = 4096;
class RecordOnAbort {
 public:
  RecordOnAbort(int record_fd, const std::string& line);
  RecordOnAbort(const RecordOnAbort&) = delete;
  RecordOnAbort& operator=(const RecordOnAbort&) = delete;
  ~RecordOnAbort();

 private:
  int fd_;
};

// The package manager that was running when the signal came, if one was.
void NotePackageManagerInterrupted(SetupTool tool);
std::optional<SetupTool> InterruptedPackageManager();
bool IsPackageManagerTool(SetupTool tool);

// What to tell the user about an interrupted package manager: a line naming the command
// that repairs its state ("dpkg --configure -a" for apt-get). No trailing newline.
std::string PackageManagerRepairAdvice(SetupTool tool);

// Said at once when a package manager is passed the signal: "Received SIGINT. Waiting for
// apt-get to finish safely and release the package lock (at most 60 seconds)…"
std::string PackageManagerWaitNotice(int signal, SetupTool tool);

}  // namespace norvex
