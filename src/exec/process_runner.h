#pragma once
// Runs one SetupCommand as a child process, forwarding its output line by line.

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "exec/setup_command.h"

namespace norvex {

// Receives a command's output: each line (without its newline) with its stream name,
// "stdout" or "stderr", each line of its status descriptor where it has one, and, when given a burst end, a call after the lines taken from
// one read of the child's output, so that a front-end can pass those on together.
class OutputCallback {
 public:
  using LineFunction = std::function<void(std::string_view line, std::string_view stream)>;

  OutputCallback() = default;
  OutputCallback(std::nullptr_t) {}
  template <typename F, typename = std::enable_if_t<
                            std::is_invocable_v<F&, std::string_view, std::string_view> &&
                            !std::is_same_v<std::decay_t<F>, OutputCallback>>>
  OutputCallback(F line) : line_(std::move(line)) {}
  OutputCallback(LineFunction line, std::function<void()> burst_end)
      : line_(std::move(line)), burst_end_(std::move(burst_end)) {}

  // The texts that a split of an over-long line never cuts (see OutputLines): every
  // spelling of the secrets the lines are redacted with.
  OutputCallback& KeepWhole(std::vector<std::string> texts) {
    keep_whole_ = std::move(texts);
    return *this;
  }
  const std::vector<std::string>& keep_whole() const { return keep_whole_; }

  // Receives each line the command writes to its status descriptor (SetupCommand::status_fd);
  // without one those lines are dropped.
  OutputCallback& OnStatus(std::function<void(std::string_view line)> status) {
    status_ = std::move(status);
    return *this;
  }
  void Status(std::string_view line) const {
    if (status_) status_(line);
  }

  explicit operator bool() const { return static_cast<bool>(line_); }
  void operator()(std::string_view line, std::string_view stream) const { line_(line, stream); }
  void EndOfBurst() const {
    if (burst_end_) burst_end_();
  }

 private:
  LineFunction line_;
  std::function<void()> burst_end_;
  std::function<void(std::string_view)> status_;
  std::vector<std::string> keep_whole_;
};
// What else reads a command's lines while a front-end shows them: each output line as the
// command wrote it, each line of its status descriptor (which is not shown).
struct LineReaders {
  std::function<void(std::string_view line)> output;
  std::function<void(std::string_view line)> status;
};

using ToolResolver = std::function<std::optional<std::string>(SetupTool)>;

inline constexpr std::size_t kMaxCommandInput = 4096;  // PIPE_BUF
inline constexpr int kOutputPollIntervalMs = 500;

class CommandOutputError : public std::runtime_error {
 public:
  CommandOutputError(int exit_code, std::exception_ptr callback_error);
  int exit_code() const { return exit_code_; }
  std::exception_ptr callback_error() const { return callback_error_; }

 private:
  int exit_code_;
  std::exception_ptr callback_error_;
};

// Returns the child's exit code (0..255), or 1 when a signal ended it.
int RunCommandImpl(const SetupCommand& command, const std::string* input, OutputCallback output,
                   const ToolResolver& resolver);

// 0, or the errno of the failed write; a broken pipe does not raise SIGPIPE.
int WriteAllIgnoringSigpipe(int fd, const char* data, std::size_t size);

// Child side only, after fork: "norvex-setup: failed to <what>\n" to fd, then _exit(127).
[[noreturn]] void ExitChildWithError(int fd, const char* what);

}  // namespace norvex
