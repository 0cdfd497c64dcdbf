#pragma once
// Runs a piece of test code in a forked child, so it can own its standard streams, its
// session and its controlling terminal, and hands its result text back over a pipe.
// Pseudo-terminals for the prompts: the child makes the secondary side its controlling
// terminal, the test types on the primary side.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace norvex::testing {

// How long the harness waits for the child before it gives up; not an assertion of speed.
inline constexpr int kChildPatienceMs = 20000;

// The message of the std::runtime_error the action throws, or "no failure".
inline std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no failure";
}

class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { Close(); }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  OwnedFd read_end;
  OwnedFd write_end;
};

inline Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  return {OwnedFd(fds[0]), OwnedFd(fds[1])};
}

inline void WriteAllTo(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("write failed");
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Everything readable from fd until end of input (or EIO, as a primary side reports when
// the last secondary descriptor closed).
inline std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, kChildPatienceMs) <= 0) throw std::runtime_error("child hangs");
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// Reads from fd until the text seen so far contains `wanted`; returns all of it.
inline std::string ReadUntil(int fd, std::string_view wanted, std::string seen = {}) {
  char buffer[256];
  while (seen.find(wanted) == std::string::npos) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, kChildPatienceMs) <= 0) {
      throw std::runtime_error("never saw: " + std::string(wanted) + " in: " + seen);
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("ended before: " + std::string(wanted) + " in: " + seen);
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return seen;
}

class ChildProcess {
 public:
  // Forks; the child runs prepare() then body(), and the text body returns (or "error: "
  // and the message of what it threw) becomes the child's result.
  ChildProcess(const std::function<void()>& prepare, const std::function<std::string()>& body) {
    Pipe result = MakePipe();
    std::cout.flush();
    std::cerr.flush();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      result.read_end.Close();
      std::string text;
      try {
        prepare();
        text = body();
      } catch (const std::exception& error) {
        text = std::string("error: ") + error.what();
      }
      std::cout.flush();
      std::cerr.flush();
      WriteAllTo(result.write_end.get(), text);
      ::_exit(0);
    }
    result.write_end.Close();
    result_ = std::move(result.read_end);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Reap();
    }
  }

  // Waits for the child and returns its result text.
  std::string Result() {
    std::string text = ReadToEnd(result_.get());
    Reap();
    return text;
  }

 private:
  void Reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  OwnedFd result_;
};

// A pseudo-terminal whose secondary side a child can take as its controlling terminal.
class PseudoTerminal {
 public:
  PseudoTerminal() : primary_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (primary_.get() < 0 || ::grantpt(primary_.get()) != 0 || ::unlockpt(primary_.get()) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    secondary_path_ = ::ptsname(primary_.get());
  }

  int primary() const { return primary_.get(); }

  // In the child: a new session whose controlling terminal is the secondary side, which
  // becomes standard input and output when wanted. Returns its descriptor.
  int BecomeControllingTerminal(bool as_standard_streams) const {
    if (::setsid() < 0) throw std::runtime_error("setsid failed");
    const int fd = ::open(secondary_path_.c_str(), O_RDWR);
    if (fd < 0) throw std::runtime_error("cannot open the secondary side");
    if (as_standard_streams) {
      ::dup2(fd, STDIN_FILENO);
      ::dup2(fd, STDOUT_FILENO);
    }
    return fd;
  }

  bool EchoOn() const {
    termios attributes{};
    if (::tcgetattr(primary_.get(), &attributes) != 0) throw std::runtime_error("tcgetattr failed");
    return (attributes.c_lflag & ECHO) != 0;
  }

  // Waits until the program has switched echo off (typing earlier would be discarded).
  void AwaitEchoOff() const {
    for (int waited = 0; EchoOn(); waited += 5) {
      if (waited > kChildPatienceMs) throw std::runtime_error("echo never switched off");
      ::usleep(5000);
    }
  }

  void Type(std::string_view text) const { WriteAllTo(primary_.get(), text); }

 private:
  OwnedFd primary_;
  std::string secondary_path_;
};

// In the child: leaves the controlling terminal behind by starting a new session.
inline void DetachFromTerminal() {
  if (::setsid() < 0) throw std::runtime_error("setsid failed");
}

}  // namespace norvex::testing
