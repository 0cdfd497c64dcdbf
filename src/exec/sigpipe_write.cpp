// Writing to a pipe whose reader may already be gone. The program installs no SIGPIPE
// handler, so SIGPIPE is blocked for this thread around the write and a signal the write
// raised is taken off again before the mask is restored.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "exec/process_runner.h"

namespace norvex {
namespace {

[[noreturn]] void ThrowSystemError(int error_number, const char* what) {
  throw std::system_error(error_number, std::system_category(), what);
}

class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&sigpipe_only_);
    sigaddset(&sigpipe_only_, SIGPIPE);
    const int rc = ::pthread_sigmask(SIG_BLOCK, &sigpipe_only_, &old_mask_);
    if (rc != 0) {
      ThrowSystemError(rc, "block SIGPIPE");
    }
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  // Only reached while another exception is already leaving; the restore is best effort.
  ~SigpipeBlock() {
    if (active_) {
      ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }
  }

  void Restore() {
    active_ = false;
    const int rc = ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    if (rc != 0) {
      ThrowSystemError(rc, "restore signal mask");
    }
  }

  // Restores the mask, then reports the original failure unless the restore failed too.
  [[noreturn]] void RestoreAndThrow(int error_number, const char* what) {
    Restore();
    ThrowSystemError(error_number, what);
  }

  bool SigpipeWasPending() {
    sigset_t pending;
    if (::sigpending(&pending) != 0) {
      RestoreAndThrow(errno, "inspect pending signals");
    }
    return sigismember(&pending, SIGPIPE) == 1;
  }

  void ConsumeSigpipe() {
    const timespec no_wait{0, 0};
    while (::sigtimedwait(&sigpipe_only_, nullptr, &no_wait) < 0) {
      if (errno == EAGAIN) {
        return;
      }
      if (errno != EINTR) {
        RestoreAndThrow(errno, "consume SIGPIPE");
      }
    }
  }

 private:
  sigset_t sigpipe_only_;
  sigset_t old_mask_;
  bool active_ = true;
};

}  // namespace

int WriteAllIgnoringSigpipe(int fd, const char* data, std::size_t size) {
  SigpipeBlock block;
  const bool was_pending = block.SigpipeWasPending();
  int result = 0;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      result = EIO;
      break;
    }
    if (errno == EINTR) {
      continue;
    }
    result = errno;
    if (result == EPIPE && !was_pending) {
      block.ConsumeSigpipe();
    }
    break;
  }
  block.Restore();
  return result;
}

}  // namespace norvex
