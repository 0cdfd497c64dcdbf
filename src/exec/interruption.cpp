#include "exec/interruption.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "exec/child_process.h"

namespace norvex {
namespace {

constexpr std::array<int, 4> kInterruptionSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Every other signal whose default action ends the program (SIGKILL aside, which cannot be
// caught), and the real-time ones below: what the program leaves behind is removed before
// it ends as the signal says.
constexpr std::array<int, 17> kTerminatingSignals = {
    SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGSYS,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGILL,  SIGSEGV};

// Everything the handler touches: lock-free atomics and a descriptor written with write().
std::atomic<int> caught_signal{0};
std::atomic<int> wake_write_fd{-1};
std::atomic<int> wake_read_fd{-1};
std::atomic<pid_t> running_group{0};
std::atomic<pid_t> handling_process{0};  // the process that installed the handlers
std::atomic<int> restore_fd{-1};
termios restore_attributes{};  // published by the release store of restore_fd
std::atomic<int> interrupted_manager{-1};
// The directory and file of a RemoveOnAbort: the slot is claimed, filled in, then
// published by the release store of its descriptor.
struct AbortRemoval {
  std::atomic<bool> claimed{false};
  std::atomic<int> directory_fd{-1};
  char directory[PATH_MAX];
  char file_name[NAME_MAX + 1];
};
std::array<AbortRemoval, kMaxRemovalsOnAbort> abort_removals;
// The run record of a RecordOnAbort; its line is published by the release store of the
// descriptor.
std::atomic<int> record_fd{-1};
char record_line[kMaxRecordLineOnAbort + 1];

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler relies on lock-free atomics");

void WriteUnchecked(int fd, const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  [[maybe_unused]] const ssize_t ignored = ::write(fd, text, length);
}

// To standard error and, when one is held, to the run record.
void WriteUnchecked(const char* text) {
  WriteUnchecked(STDERR_FILENO, text);
  if (const int record = record_fd.load(std::memory_order_acquire); record >= 0) {
    WriteUnchecked(record, text);
  }
}

// The names InterruptionMessage uses, without building a string.
const char* SignalNameForHandler(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "SIGHUP";
  }
}

// Whole literals, so that the handler can write them too.
const char* RepairAdviceLine(SetupTool tool) {
  switch (tool) {
    case SetupTool::AptGet:
      return "The package manager was interrupted. Repair its state with "
             "\"dpkg --configure -a\" before running norvex-setup again.";
    case SetupTool::Dnf:
      return "The package manager was interrupted. Check its state with \"dnf check\" "
             "before running norvex-setup again.";
    case SetupTool::Yum:
      return "The package manager was interrupted. Check its state with \"yum check\" "
             "before running norvex-setup again.";
    case SetupTool::Zypper:
      return "The package manager was interrupted. Check its state with \"zypper verify\" "
             "before running norvex-setup again.";
    default:
      return "The package manager was interrupted. Check its state with "
             "\"rpm --verify --all\" before running norvex-setup again.";
  }
}

// A child forked without exec (the browser launcher's go-between) ends as the signal says;
// the program's pipe and state are not its own. Returns whether this is such a child.
bool EndedAsForkedChild(int signal) {
  if (::getpid() == handling_process.load()) return false;
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(signal, &default_action, nullptr);
  ::raise(signal);  // delivered once the handler returns
  return true;
}

// What must not outlive the program when it ends at once: the running command's group is
// killed (and its leader reaped), the terminal put back, the private files removed.
void CleanUpBeforeTheEnd() {
  const pid_t group = running_group.load();
  if (group > 0) {
    if (::kill(-group, SIGKILL) != 0) ::kill(group, SIGKILL);
    // The leader is the program's own child; it is reaped here, as it would have been.
    ::waitpid(group, nullptr, 0);
  }
  const int terminal = restore_fd.load(std::memory_order_acquire);
  if (terminal >= 0) ::tcsetattr(terminal, TCSANOW, &restore_attributes);
  for (AbortRemoval& removal : abort_removals) {
    if (const int directory = removal.directory_fd.load(std::memory_order_acquire); directory >= 0) {
      ::unlinkat(directory, removal.file_name, 0);
      ::rmdir(removal.directory);
    }
  }
}

// Any other terminating signal: the clean-up of a second signal, then the end the signal
// means (a fault signal returns to the faulting instruction and ends there).
void OnTerminatingSignal(int signal) {
  const int saved_errno = errno;
  if (!EndedAsForkedChild(signal)) {
    CleanUpBeforeTheEnd();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(signal, &default_action, nullptr);
    ::raise(signal);  // delivered once the handler returns
  }
  errno = saved_errno;
}

// The first signal is only recorded. A later one means the user will not wait for the
// clean-up: kill the running command (nothing the program started may outlive it), put
// the terminal back, say why and end now. Everything here is async-signal-safe; a failed
// write (a hung-up terminal) is ignored.
void OnInterruptionSignal(int signal) {
  const int saved_errno = errno;
  if (EndedAsForkedChild(signal)) {
    errno = saved_errno;
    return;
  }
  int expected = 0;
  if (caught_signal.compare_exchange_strong(expected, signal)) {
    const char byte = 1;
    const int fd = wake_write_fd.load();
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = saved_errno;
    return;
  }
  CleanUpBeforeTheEnd();
  WriteUnchecked("\nSetup interrupted by ");
  WriteUnchecked(SignalNameForHandler(signal));
  WriteUnchecked(".\n");
  // Killed now, the package manager is the more likely to have left its work half done.
  if (const int manager = interrupted_manager.load(); manager >= 0) {
    WriteUnchecked(RepairAdviceLine(static_cast<SetupTool>(manager)));
    WriteUnchecked("\n");
  }
  if (record_fd.load(std::memory_order_acquire) >= 0) {
    WriteUnchecked(STDERR_FILENO, record_line);
    WriteUnchecked(STDERR_FILENO, "\n");
  }
  ::_exit(InterruptedExitStatus(signal));
}

[[noreturn]] void ThrowSystemError(int error_number, const char* what) {
  throw std::system_error(error_number, std::system_category(), what);
}

// Above the standard descriptors, so that a program started with one of them closed does
// not read or write the pipe as its standard input, output or error.
void CreateWakePipe() {
  Pipe pipe = MakePipe();
  for (const UniqueFd* end : {&pipe.read_end, &pipe.write_end}) {
    if (::fcntl(end->Get(), F_SETFL, O_NONBLOCK) != 0) ThrowSystemError(errno, "interruption pipe");
  }
  wake_read_fd = pipe.read_end.Release();
  wake_write_fd = pipe.write_end.Release();
}

bool StartedIgnored(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Neither ignored nor handled by someone else (a sanitizer's fault handler).
bool StartedWithDefault(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == SIG_DFL;
}

void CatchTerminatingSignal(int signal) {
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  action.sa_flags = 0;
  sigfillset(&action.sa_mask);
  if (::sigaction(signal, &action, nullptr) != 0) ThrowSystemError(errno, "catch signal");
}

void CatchSignal(int signal) {
  struct sigaction action {};
  action.sa_handler = OnInterruptionSignal;
  // No SA_RESTART: a read blocked at a prompt returns with EINTR and sees the signal.
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);
  for (const int other : kInterruptionSignals) sigaddset(&action.sa_mask, other);
  // The handler's own message to a vanished reader fails instead of ending the program.
  sigaddset(&action.sa_mask, SIGPIPE);
  if (::sigaction(signal, &action, nullptr) != 0) ThrowSystemError(errno, "catch signal");
}

}  // namespace

void BlockSigpipeForCleanup() {
  sigset_t sigpipe_only;
  sigemptyset(&sigpipe_only);
  sigaddset(&sigpipe_only, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &sigpipe_only, nullptr);
}

InterruptedError::InterruptedError(int signal)
    : signal_(signal), message_(InterruptionMessage(signal)) {}

void InstallInterruptionHandlers() {
  if (wake_read_fd.load() >= 0) return;
  CreateWakePipe();
  handling_process = ::getpid();
  for (const int signal : kInterruptionSignals) {
    // nohup, or a shell's background job: the caller chose to ignore it.
    if (!StartedIgnored(signal)) CatchSignal(signal);
  }
  for (const int signal : kTerminatingSignals) {
    if (StartedWithDefault(signal)) CatchTerminatingSignal(signal);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    if (StartedWithDefault(signal)) CatchTerminatingSignal(signal);
  }
}

int InterruptionSignal() { return caught_signal.load(); }

int InterruptionFd() { return wake_read_fd.load(); }

void ThrowIfInterrupted() {
  const int signal = caught_signal.load();
  if (signal == 0) return;
  BlockSigpipeForCleanup();
  throw InterruptedError(signal);
}

bool WaitReadableUnlessInterrupted(int fd) {
  for (;;) {
    if (InterruptionSignal() != 0) return false;
    std::array<pollfd, 2> entries{pollfd{fd, POLLIN, 0}, pollfd{InterruptionFd(), POLLIN, 0}};
    const int ready = ::poll(entries.data(), entries.size(), -1);
    if (ready < 0 && errno == EINTR) continue;
    if (InterruptionSignal() != 0) return false;
    if (ready < 0 || entries[0].revents != 0) return true;
  }
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "signal " + std::to_string(signal);
  }
}

std::string PackageManagerWaitNotice(int signal, SetupTool tool) {
  return "Received " + SignalName(signal) + ". Waiting for " + ToolName(tool) +
         " to finish safely and release the package lock (at most " +
         std::to_string(kPackageManagerGraceTime.count()) + " seconds)…";
}

std::string InterruptionMessage(int signal) {
  return "Setup interrupted by " + SignalName(signal) + ".";
}

void SetRunningCommandGroup(pid_t group) { running_group = group; }

TerminalRestoreOnAbort::TerminalRestoreOnAbort(int fd, const termios& attributes) {
  restore_fd.store(-1);
  restore_attributes = attributes;
  restore_fd.store(fd, std::memory_order_release);
}

TerminalRestoreOnAbort::~TerminalRestoreOnAbort() { restore_fd.store(-1); }

RecordOnAbort::RecordOnAbort(int fd, const std::string& line) : fd_(fd) {
  const std::size_t length = std::min(line.size(), kMaxRecordLineOnAbort);
  line.copy(record_line, length);
  record_line[length] = '\0';
  record_fd.store(fd, std::memory_order_release);
}

// A later record that took the place keeps it.
RecordOnAbort::~RecordOnAbort() {
  int held = fd_;
  record_fd.compare_exchange_strong(held, -1);
}

RemoveOnAbort::RemoveOnAbort(int directory_fd, const std::string& directory,
                             const std::string& file_name) {
  // No such directory or file can exist.
  if (directory.size() >= PATH_MAX || file_name.size() > NAME_MAX) return;
  for (std::size_t i = 0; i < abort_removals.size(); ++i) {
    AbortRemoval& removal = abort_removals[i];
    bool free = false;
    if (!removal.claimed.compare_exchange_strong(free, true)) continue;
    directory.copy(removal.directory, directory.size());
    removal.directory[directory.size()] = '\0';
    file_name.copy(removal.file_name, file_name.size());
    removal.file_name[file_name.size()] = '\0';
    removal.directory_fd.store(directory_fd, std::memory_order_release);
    slot_ = static_cast<int>(i);
    return;
  }
}

RemoveOnAbort::~RemoveOnAbort() {
  if (slot_ < 0) return;
  AbortRemoval& removal = abort_removals[static_cast<std::size_t>(slot_)];
  removal.directory_fd.store(-1);
  removal.claimed.store(false, std::memory_order_release);
}

void NotePackageManagerInterrupted(SetupTool tool) {
  interrupted_manager = static_cast<int>(tool);
}

std::optional<SetupTool> InterruptedPackageManager() {
  const int tool = interrupted_manager.load();
  if (tool < 0) return std::nullopt;
  return static_cast<SetupTool>(tool);
}

bool IsPackageManagerTool(SetupTool tool) {
  switch (tool) {
    case SetupTool::AptGet:
    case SetupTool::Dnf:
    case SetupTool::Yum:
    case SetupTool::Zypper:
    case SetupTool::Rpm:
      return true;
    default:
      return false;
  }
}

std::string PackageManagerRepairAdvice(SetupTool tool) { return RepairAdviceLine(tool); }

}  // namespace norvex
