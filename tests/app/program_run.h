#pragma once
// Runs a real program (norvex-setup, possibly behind unshare or setpriv) with its standard
// output and error captured through pipes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace norvex::testing {

// The program under test, and the user the tests run it as when it must not be root.
inline constexpr const char kBinary[] = NORVEX_SETUP_BINARY;
inline constexpr uid_t kNobodyUid = 65534;

struct ProgramResult {
  int exit_code = -1;    // -1 when a signal ended the program
  pid_t pid = -1;
  std::string out;
  std::string err;
};

struct ProgramOptions {
  // Environment changes: a value sets the variable, nullopt removes it.
  std::map<std::string, std::optional<std::string>> environment;
  // When standard output (standard error with stop_on_stderr) has a complete line starting
  // with this text, on_line runs with the program still alive and the program is then
  // killed. Empty: wait for the end.
  std::string stop_at_line;
  bool stop_on_stderr = false;
  std::function<void(pid_t, const std::string& line)> on_line;
};

namespace detail {

inline std::vector<std::string> EnvironmentWith(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    if (changes.find(name) == changes.end()) entries.emplace_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

inline std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The first complete line of text that starts with prefix.
inline std::optional<std::string> LineStartingWith(const std::string& text,
                                                   const std::string& prefix) {
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    if (text.compare(start, prefix.size(), prefix) == 0) {
      return text.substr(start, end - start);
    }
  }
  return std::nullopt;
}

}  // namespace detail

// argv[0] must be an absolute path. The call returns once both streams reached their end
// and the program has been reaped.
inline ProgramResult RunProgram(std::vector<std::string> argv, const ProgramOptions& options = {}) {
  std::vector<std::string> environment = detail::EnvironmentWith(options.environment);
  std::vector<char*> arg_pointers = detail::Pointers(argv);
  std::vector<char*> env_pointers = detail::Pointers(environment);

  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    throw std::runtime_error("pipe2 failed");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(out_pipe[1], 1) < 0 ||
        ::dup2(err_pipe[1], 2) < 0) {
      ::_exit(126);
    }
    ::execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  ProgramResult result;
  result.pid = pid;
  std::array<pollfd, 2> fds = {pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
  std::array<std::string*, 2> sinks = {&result.out, &result.err};
  bool stopped = false;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    if (!stopped && !options.stop_at_line.empty()) {
      const std::string& watched = options.stop_on_stderr ? result.err : result.out;
      if (const auto line = detail::LineStartingWith(watched, options.stop_at_line)) {
        if (options.on_line) options.on_line(pid, *line);
        ::kill(pid, SIGKILL);
        stopped = true;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Removes the browser's redirect page (and its private directory) that a web wizard the
// test killed left in /tmp, recognised by the setup URL it leads to.
inline void RemoveRedirectPageFor(const std::string& url) {
  if (url.empty()) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
    if (!entry.path().filename().string().starts_with("norvex-setup-")) continue;
    std::ifstream page(entry.path() / "setup.html");
    const std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    if (text.find(url) != std::string::npos) std::filesystem::remove_all(entry.path(), error);
  }
}

}  // namespace norvex::testing
