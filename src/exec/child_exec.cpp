#include "exec/child_exec.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

#include "exec/core_limit.h"
#include "exec/process_runner.h"

namespace norvex {
namespace {

constexpr int kChildFailureExitCode = 127;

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

// strerror may translate and allocate; the untranslated description is a table lookup.
const char* ErrorDescription(int error_number) noexcept {
  const char* text = ::strerrordesc_np(error_number);
  return text != nullptr ? text : "Unknown error";
}

}  // namespace

[[noreturn]] void ExitChildWithError(int fd, const char* what) {
  WriteRaw(fd, "norvex-setup: failed to ");
  WriteRaw(fd, what);
  WriteRaw(fd, "\n");
  ::_exit(kChildFailureExitCode);
}

[[noreturn]] void ExecChild(const ChildPlan& plan) noexcept {
  // A group of its own (a session of its own leads one too): the runner decides what
  // reaches the command when the program is interrupted, and can end everything the
  // command started.
  if (!plan.new_session) ::setpgid(0, 0);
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
  if (plan.new_session && ::setsid() < 0) {
    ExitChildWithError(STDERR_FILENO, "start a new session");
  }
  ::execve(plan.executable, plan.argv, plan.envp);
  WriteRaw(STDERR_FILENO, ErrorDescription(errno));
  ::_exit(kChildFailureExitCode);
}

}  // namespace norvex
