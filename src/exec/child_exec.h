#pragma once
// The child's side of running a command, between fork and execve.

namespace norvex {

// Everything the child needs, prepared by the parent before fork: after fork the child
// may call only async-signal-safe functions, so nothing here is allocated there.
struct ChildPlan {
  const char* executable = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int output_read = -1;
  int output_write = -1;
  int error_read = -1;
  int error_write = -1;
  int input_read = -1;  // -1 when the child reads /dev/null
  int input_write = -1;
  int directory_fd = -1;  // the checked directory the command runs in, or -1
  int status_read = -1;  // -1 when the command has no status descriptor
  int status_write = -1;  // becomes the child's kCommandStatusFd
};

// Starts a session of its own without a controlling terminal (a command that switches to
// another user, by whatever means, could otherwise push keystrokes into root's shell with
// TIOCSTI; no command reads the terminal), enters the checked directory it runs in, if
// any, redirects the standard descriptors (and the status pipe to kCommandStatusFd where
// there is one), closes
// every other descriptor, also those the program's caller left open, and executes the
// command; never returns.
[[noreturn]] void ExecChild(const ChildPlan& plan) noexcept;

}  // namespace norvex
