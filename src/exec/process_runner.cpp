#include "exec/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "base/error_text.h"
#include "base/read_chunk.h"
#include "exec/child_exec.h"
#include "exec/child_process.h"
#include "exec/command_interruption.h"
#include "exec/interruption.h"
#include "exec/output_lines.h"
#include "exec/package_lock.h"

namespace norvex {
namespace {

constexpr std::string_view kAptFrontendSetting = "DEBIAN_FRONTEND=noninteractive";
constexpr int kExitCodeAfterSignal = 1;
constexpr std::string_view kStatusStreamName = "status";

// Owns strings and the null-terminated pointer array that execve takes.
class CStringArray {
 public:
  explicit CStringArray(std::vector<std::string> strings) : strings_(std::move(strings)) {
    pointers_.reserve(strings_.size() + 1);
    for (std::string& s : strings_) {
      pointers_.push_back(s.data());
    }
    pointers_.push_back(nullptr);
  }
  CStringArray(const CStringArray&) = delete;
  CStringArray& operator=(const CStringArray&) = delete;

  char* const* data() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// The display argument list with the path_args names replaced by resolved paths; a tool
// that cannot be resolved becomes an empty argument.
std::vector<std::string> ExecutionArguments(const SetupCommand& command,
                                            const ToolResolver& resolver) {
  std::vector<std::string> argv = CommandArgv(command);
  const std::size_t first_path_arg = 1 + command.args.size();
  for (std::size_t i = 0; i < command.path_args.size(); ++i) {
    argv[first_path_arg + i] = resolver(command.path_args[i]).value_or(std::string());
  }
  return argv;
}

// The current environment with setting ("NAME=value") in place of any entry of that name.
std::vector<std::string> EnvironmentWith(std::string_view setting) {
  const std::string_view prefix = setting.substr(0, setting.find('=') + 1);
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.substr(0, prefix.size()) != prefix) {
      entries.emplace_back(text);
    }
  }
  entries.emplace_back(setting);
  return entries;
}

// Delivers lines until the callback first throws; that exception is kept and every later
// line is dropped.
class GuardedOutput {
 public:
  explicit GuardedOutput(OutputCallback callback) : callback_(std::move(callback)) {}

  void Deliver(std::string_view line, std::string_view stream) {
    if (!callback_ || error_) {
      return;
    }
    try {
      if (stream == kStatusStreamName) {
        callback_.Status(line);
        burst_open_ = true;  // what it passed on leaves with the burst
        return;
      }
      callback_(line, stream);
      burst_open_ = true;
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  // After the lines of one read: lets the callback pass them on together.
  void EndBurst() {
    if (!burst_open_ || error_) return;
    burst_open_ = false;
    try {
      callback_.EndOfBurst();
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  std::exception_ptr error() const { return error_; }

 private:
  OutputCallback callback_;
  std::exception_ptr error_;
  bool burst_open_ = false;
};

struct OutputStream {
  UniqueFd& fd;
  std::string_view name;
  OutputLines lines;
};

class OutputReader {
 public:
  // status_fd is not valid when the command has no status descriptor.
  OutputReader(UniqueFd& output_fd, UniqueFd& error_fd, UniqueFd& status_fd, GuardedOutput& sink,
               CommandInterruption& interruption, const std::vector<std::string>& keep_whole)
      : streams_{OutputStream{output_fd, "stdout", OutputLines(kMaxOutputLineLength, keep_whole)},
                 OutputStream{error_fd, "stderr", OutputLines(kMaxOutputLineLength, keep_whole)},
                 OutputStream{status_fd, kStatusStreamName, OutputLines(kMaxOutputLineLength)}},
        sink_(sink),
        interruption_(interruption) {}

  // Reads every stream to its end, or, once a signal was caught, until the command has
  // ended or was killed. Returns 0 or the recorded read error.
  int ReadToEnd() {
    for (OutputStream& stream : streams_) {
      if (stream.fd.Valid()) SetNonBlocking(stream);
    }
    while (AnyOpen()) {
      PollRound();
      if (interruption_.ShouldStopReading()) {
        DrainWhatIsLeft();
        CloseAll();
      }
    }
    for (OutputStream& stream : streams_) {
      stream.lines.Finish([&](std::string_view line) { sink_.Deliver(line, stream.name); });
      stream.fd.Reset();
    }
    sink_.EndBurst();
    return read_error_;
  }

 private:
  bool AnyOpen() const {
    return std::any_of(streams_.begin(), streams_.end(),
                       [](const OutputStream& stream) { return stream.fd.Valid(); });
  }

  void SetNonBlocking(OutputStream& stream) {
    const int flags = ::fcntl(stream.fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(stream.fd.Get(), F_SETFL, flags | O_NONBLOCK) < 0) {
      read_error_ = errno;
      stream.fd.Reset();
    }
  }

  void PollRound() {
    std::array<pollfd, kStreams + 1> entries{};
    for (std::size_t i = 0; i < streams_.size(); ++i) {
      entries[i] = pollfd{streams_[i].fd.Get(), POLLIN, 0};
    }
    // The signal pipe stays readable; once the signal was passed on, only the time-out
    // paces the rounds.
    entries[kStreams] = pollfd{interruption_.Stopping() ? -1 : InterruptionFd(), POLLIN, 0};
    if (::poll(entries.data(), entries.size(),
               interruption_.PollTimeoutMs(kOutputPollIntervalMs)) < 0) {
      if (errno == EINTR) {
        return;
      }
      read_error_ = errno;
      CloseAll();
      return;
    }
    for (std::size_t i = 0; i < streams_.size(); ++i) {
      if (streams_[i].fd.Valid() && (entries[i].revents & (POLLIN | POLLHUP)) != 0) {
        Drain(streams_[i]);
      }
    }
    for (std::size_t i = 0; i < streams_.size(); ++i) {
      const short revents = entries[i].revents;
      if (streams_[i].fd.Valid() && (revents & (POLLERR | POLLNVAL)) != 0) {
        streams_[i].fd.Reset();
        if (read_error_ == 0) {
          read_error_ = (revents & POLLNVAL) != 0 ? EBADF : EIO;
        }
      }
    }
  }

  // Reads what is available now; the completed lines of each read go out together.
  void Drain(OutputStream& stream) {
    std::array<char, kReadChunkSize> buffer;
    const auto deliver = [&](std::string_view line) { sink_.Deliver(line, stream.name); };
    while (true) {
      const ssize_t n = ::read(stream.fd.Get(), buffer.data(), buffer.size());
      if (n > 0) {
        stream.lines.Append(std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                            deliver);
        sink_.EndBurst();
        continue;
      }
      if (n == 0) {
        stream.fd.Reset();
        return;
      }
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN) {
        return;
      }
      read_error_ = errno;
      stream.fd.Reset();
      return;
    }
  }

  // The output an ended or killed command left in the pipes.
  void DrainWhatIsLeft() {
    for (OutputStream& stream : streams_) {
      if (stream.fd.Valid()) Drain(stream);
    }
  }

  // After a failed poll the loop ends; the ends are closed so the child cannot block on
  // a full pipe while it is waited for.
  void CloseAll() {
    for (OutputStream& stream : streams_) {
      stream.fd.Reset();
    }
  }

  static constexpr std::size_t kStreams = 3;  // stdout, stderr, status
  std::array<OutputStream, kStreams> streams_;
  GuardedOutput& sink_;
  CommandInterruption& interruption_;
  int read_error_ = 0;
};

std::string ExitSuffix(int status) {
  if (WIFEXITED(status)) {
    return " (command exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  }
  return " (command terminated by signal " + std::to_string(WTERMSIG(status)) + ")";
}

}  // namespace

CommandOutputError::CommandOutputError(int exit_code, std::exception_ptr callback_error)
    : std::runtime_error("command output callback failed"),
      exit_code_(exit_code),
      callback_error_(std::move(callback_error)) {}

int RunCommandImpl(const SetupCommand& command, const std::string* input, OutputCallback output,
                   const ToolResolver& resolver) {
  ThrowIfInterrupted();  // no command starts once a signal was caught
  const std::optional<std::string> executable = resolver(command.tool);
  if (!executable) {
    throw std::runtime_error("Command is not available in PATH: " + ToolName(command.tool));
  }
  CStringArray argv(ExecutionArguments(command, resolver));
  std::optional<CStringArray> own_environment;
  char* const* envp = environ;
  if (command.tool == SetupTool::AptGet) {
    envp = own_environment.emplace(EnvironmentWith(kAptFrontendSetting)).data();
  } else if (command.tool == SetupTool::Zypper) {
    // zypper waits for a lock held elsewhere as long as this says, instead of failing.
    envp = own_environment.emplace(EnvironmentWith(ZypperLockTimeoutSetting())).data();
  }
  if (!command.directory.empty() && !command.checked) {
    throw std::logic_error("A command for " + command.directory +
                           " runs only in the checked directory");
  }
  if (input != nullptr && input->size() > kMaxCommandInput) {
    throw std::invalid_argument("command stdin exceeds PIPE_BUF");
  }

  ChildProcessGuard child;
  child.output = MakePipe();
  child.error = MakePipe();
  if (input != nullptr) {
    child.input = MakePipe();
  }
  if (command.status_fd) {
    child.status = MakePipe();
  }
  const ChildPlan plan{executable->c_str(),
                       argv.data(),
                       envp,
                       child.output.read_end.Get(),
                       child.output.write_end.Get(),
                       child.error.read_end.Get(),
                       child.error.write_end.Get(),
                       child.input.read_end.Get(),
                       child.input.write_end.Get(),
                       command.checked ? command.checked->fd() : -1,
                       child.status.read_end.Get(),
                       child.status.write_end.Get()};

  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error("fork: " + ErrorText(errno));
  }
  if (pid == 0) {
    ExecChild(plan);
  }
  child.SetChild(pid);
  // The child starts a session (and with it a group) of its own; it must not be made a
  // group leader first, or setsid would fail. Until it has its session, a signal is
  // passed to the child alone.
  const std::vector<std::string> keep_whole = output.keep_whole();
  GuardedOutput guarded_output(std::move(output));
  CommandInterruption interruption(pid, command.tool, command.time_limit,
                                   [&guarded_output](std::string_view line) {
                                     guarded_output.Deliver(line, "stderr");
                                     guarded_output.EndBurst();
                                   });

  child.output.write_end.Reset();
  child.error.write_end.Reset();
  child.status.write_end.Reset();
  int write_error = 0;
  if (input != nullptr) {
    child.input.read_end.Reset();
    write_error = WriteAllIgnoringSigpipe(child.input.write_end.Get(), input->data(),
                                          input->size());
    child.input.write_end.Reset();
  }

  const int read_error = OutputReader(child.output.read_end, child.error.read_end,
                                      child.status.read_end, guarded_output, interruption,
                                      keep_whole)
                             .ReadToEnd();
  interruption.AwaitEnd();

  const int status = child.Wait();
  const int exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : kExitCodeAfterSignal;

  if (interruption.Interrupted()) ThrowIfInterrupted();
  if (interruption.TimedOut()) {
    ThrowIfInterrupted();  // a signal that came meanwhile ends the run as a signal does
    throw std::runtime_error(CommandName(command) + " did not finish within " +
                             std::to_string(command.time_limit.count()) +
                             " seconds and was stopped.");
  }

  if (guarded_output.error()) {
    throw CommandOutputError(exit_code, guarded_output.error());
  }
  // A child that failed before it took its input fails as itself: the broken pipe only
  // follows from its end, and whether the write came first is up to the scheduler. A
  // child that succeeded without its input is still an error.
  const bool child_failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  if (write_error != 0 && !(write_error == EPIPE && child_failed)) {
    std::string message = "write stdin: " + ErrorText(write_error) + ExitSuffix(status);
    if (read_error != 0) {
      message += "; failed to read command output: " + ErrorText(read_error);
    }
    throw std::runtime_error(message);
  }
  if (read_error != 0) {
    throw std::runtime_error("Failed to read command output: " + ErrorText(read_error));
  }
  return exit_code;
}

}  // namespace norvex
