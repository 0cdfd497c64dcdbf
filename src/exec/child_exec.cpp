#include "exec/child_exec.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "exec/core_limit.h"
#include "exec/process_runner.h"

namespace norvex {
namespace {

constexpr int kChildFailureExitCode = 127;
constexpr int kFirstInheritedFd = 3;
// Where the descriptor table cannot be listed, the fallback closes up to the descriptor
// limit, but never more than this many (a limit of a million would cost seconds).
constexpr rlim_t kMaxDescriptorsClosedBlindly = 65536;
constexpr std::size_t kDirectoryEntryBuffer = 4096;

void WriteRaw(int fd, const char* text) noexcept {
  std::size_t length = 0;
  while (text[length] != '\0') {
    ++length;
  }
  while (length > 0) {
    const ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void RedirectStdinFromInputPipe(const ChildPlan& plan) noexcept {
  ::close(plan.input_write);
  if (::dup2(plan.input_read, STDIN_FILENO) < 0) {
    ExitChildWithError(STDERR_FILENO, "redirect stdin");
  }
  ::close(plan.input_read);
}

void RedirectStdinFromDevNull() noexcept {
  // Opened without O_CLOEXEC: when descriptor 0 was free, this is already the child's
  // standard input and must survive execve.
  const int fd = ::open("/dev/null", O_RDONLY);
  if (fd < 0) {
    ExitChildWithError(STDERR_FILENO, "open /dev/null");
  }
  if (fd == STDIN_FILENO) {
    return;
  }
  if (::dup2(fd, STDIN_FILENO) < 0) {
    ::close(fd);
    ExitChildWithError(STDERR_FILENO, "redirect stdin from /dev/null");
  }
  ::close(fd);
}

// The status pipe's write end becomes kCommandStatusFd, kept open across execve. The other
// pipe ends are closed or moved to 0-2 by now, so whatever holds that number is not needed.
void RedirectStatusDescriptor(const ChildPlan& plan) noexcept {
  if (plan.status_read != kCommandStatusFd) ::close(plan.status_read);
  if (plan.status_write == kCommandStatusFd) {
    if (::fcntl(kCommandStatusFd, F_SETFD, 0) < 0) {
      ExitChildWithError(STDERR_FILENO, "keep the status descriptor");
    }
    return;
  }
  if (::dup2(plan.status_write, kCommandStatusFd) < 0) {
    ExitChildWithError(STDERR_FILENO, "redirect the status descriptor");
  }
  ::close(plan.status_write);
}

// strerror may translate and allocate; the untranslated description is a table lookup.
const char* ErrorDescription(int error_number) noexcept {
  const char* text = ::strerrordesc_np(error_number);
  return text != nullptr ? text : "Unknown error";
}

// The descriptors of /proc/self/fd, read with the raw system call: opendir allocates,
// which a forked child of a threaded program must not. Returns false when the directory
// cannot be read.
bool CloseListedDescriptors(int first) noexcept {
  const int directory = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  alignas(dirent64) char buffer[kDirectoryEntryBuffer];
  for (;;) {
    const long count = ::syscall(SYS_getdents64, directory, buffer, sizeof buffer);
    if (count < 0) {
      ::close(directory);
      return false;
    }
    if (count == 0) break;
    for (long offset = 0; offset < count;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
      offset += entry->d_reclen;
      int fd = 0;
      const char* digit = entry->d_name;
      if (*digit < '0' || *digit > '9') continue;
      for (; *digit >= '0' && *digit <= '9'; ++digit) fd = fd * 10 + (*digit - '0');
      // Closing while listing is safe: the listing goes on by offset, not by entry.
      if (fd >= first && fd != directory) ::close(fd);
    }
  }
  ::close(directory);
  return true;
}

// Every descriptor from first on (above the standard ones and the status descriptor),
// whoever opened it: one the program's caller
// left open (norvex-setup 7</root-only-file) would otherwise reach a command that runs
// as another user.
void CloseInheritedDescriptors(int first) noexcept {
  if (::syscall(SYS_close_range, first, ~0U, 0) == 0) return;  // Linux 5.9
  if (CloseListedDescriptors(first)) return;
  rlimit limit{};
  rlim_t last = kMaxDescriptorsClosedBlindly;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < last) {
    last = limit.rlim_cur;
  }
  for (rlim_t fd = static_cast<rlim_t>(first); fd < last; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

[[noreturn]] void ExitChildWithError(int fd, const char* what) {
  WriteRaw(fd, "norvex-setup: failed to ");
  WriteRaw(fd, what);
  WriteRaw(fd, "\n");
  ::_exit(kChildFailureExitCode);
}

[[noreturn]] void ExecChild(const ChildPlan& plan) noexcept {
  // A session of its own, which leads a process group of its own too: no controlling
  // terminal, and the runner decides what reaches the command when the program is
  // interrupted, and can end everything the command started.
  if (::setsid() < 0) {
    ExitChildWithError(plan.error_write, "start a new session");
  }
  // The pipe ends are all above descriptor 2 (MakePipe), so none of them is clobbered
  // by the redirections below.
  ::close(plan.output_read);
  ::close(plan.error_read);
  if (::dup2(plan.output_write, STDOUT_FILENO) < 0) {
    ExitChildWithError(plan.error_write, "redirect stdout");
  }
  if (::dup2(plan.error_write, STDERR_FILENO) < 0) {
    ExitChildWithError(plan.error_write, "redirect stderr");
  }
  ::close(plan.output_write);
  ::close(plan.error_write);
  if (plan.input_read >= 0) {
    RedirectStdinFromInputPipe(plan);
  } else {
    RedirectStdinFromDevNull();
  }
  if (!RestoreStartupCoreLimit()) {
    ExitChildWithError(STDERR_FILENO, "restore the core dump limit");
  }
  if (plan.directory_fd >= 0 && ::fchdir(plan.directory_fd) != 0) {
    ExitChildWithError(STDERR_FILENO, "enter the checked directory");
  }
  int first_closed = kFirstInheritedFd;
  if (plan.status_write >= 0) {
    RedirectStatusDescriptor(plan);
    first_closed = kCommandStatusFd + 1;
  }
  CloseInheritedDescriptors(first_closed);
  ::execve(plan.executable, plan.argv, plan.envp);
  WriteRaw(STDERR_FILENO, ErrorDescription(errno));
  ::_exit(kChildFailureExitCode);
}

}  // namespace norvex
