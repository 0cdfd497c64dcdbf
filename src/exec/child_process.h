#pragma once
// Scope guard for one child process and the pipes that connect it to the runner.

#include <sys/types.h>

#include "base/unique_fd.h"

namespace norvex {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// A close-on-exec pipe whose ends never take descriptors 0, 1 or 2, so that redirecting
// them onto the standard descriptors in a child cannot clash even when the program was
// started with one of those closed. Throws std::runtime_error "pipe: <error text>".
Pipe MakePipe();

class ChildProcessGuard {
 public:
  ChildProcessGuard() = default;
  ChildProcessGuard(const ChildProcessGuard&) = delete;
  ChildProcessGuard& operator=(const ChildProcessGuard&) = delete;
  // Closes every pipe end still open, then reaps the child if it has not been reaped.
  ~ChildProcessGuard();

  void SetChild(pid_t pid) { pid_ = pid; }

  // Waits for the child (retrying on EINTR) and returns its raw wait status.
  // Throws std::runtime_error "waitpid: <error text>".
  int Wait();

  Pipe output;
  Pipe error;
  Pipe input;
  Pipe status;  // only for a command with a status descriptor

 private:
  pid_t pid_ = -1;
};

}  // namespace norvex
