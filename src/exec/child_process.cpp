/*
 * Creates the pipes to a child and sees to it that the child is reaped once, by Wait or else by
 * the destructor. A positive pid_ marks a child still to be reaped.
 */
#include "exec/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "base/error_text.h"

namespace norvex {
namespace {

constexpr int kFirstNonStandardFd = 3;

[[noreturn]] void ThrowPipeError(int error_number) {
  throw std::runtime_error("pipe: " + ErrorText(error_number));
}

// With descriptor 0 closed at start-up, pipe2 may return 0; the copy takes the lowest free number
// from 3 on.
UniqueFd AboveStandardDescriptors(UniqueFd fd) {
  if (fd.Get() >= kFirstNonStandardFd) {
    return fd;
  }
  const int moved = ::fcntl(fd.Get(), F_DUPFD_CLOEXEC, kFirstNonStandardFd);
  if (moved < 0) {
    ThrowPipeError(errno);
  }
  return UniqueFd(moved);
}

}  // namespace

Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ThrowPipeError(errno);
  }
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  write_end = AboveStandardDescriptors(std::move(write_end));
  read_end = AboveStandardDescriptors(std::move(read_end));
  return Pipe{std::move(read_end), std::move(write_end)};
}

int ChildProcessGuard::Wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      const int error_number = errno;
      // Cleared before the throw, so that the destructor does not wait for this id again.
      pid_ = -1;
      throw std::runtime_error("waitpid: " + ErrorText(error_number));
    }
  }
  pid_ = -1;
  return status;
}

ChildProcessGuard::~ChildProcessGuard() {
  // Closed before waiting: a child blocked on a full output pipe or on reading its input might
  // otherwise never end.
  for (Pipe* pipe : {&output, &error, &input, &status}) {
    pipe->read_end.Reset();
    pipe->write_end.Reset();
  }
  if (pid_ > 0) {
    // A destructor must not throw; a failure other than EINTR means there is no child
    // left to reap.
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace norvex
