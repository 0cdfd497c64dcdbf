#pragma once
// Helpers for the catalog, admin console, web server and service check tests: web step
// events read back from a real codec, captured terminal output, the process-wide session
// state, and a child process with private mounts for steps that write below /etc.

#include <fcntl.h>
#include <jansson.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "session/session_state.h"
#include "session/ws_peer.h"
#include "setup/standin_host.h"

namespace norvex::testing {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category());
  return info.st_mode & 07777;
}

// The session state every web session of the process shares, emptied for the next test.
inline void ResetSessionState() {
  LockedSessionState state;
  *state = SessionState{};
}

// One event the codec sent, parsed.
struct Event {
  std::string text;  // the frame as sent
  std::string type;
  std::string line;  // "output" events only
};

// A codec on a socketpair whose frames are read back once the step has returned.
class StepEvents {
 public:
  WsCodec& codec() { return pair_.codec(); }

  // Every frame sent so far, in order; the codec is closed afterwards.
  const std::vector<Event>& Collect() {
    pair_.CloseServerSide();
    while (const std::optional<std::string> frame = pair_.ReadFrame()) {
      Event event{*frame, "", ""};
      json_error_t error;
      std::unique_ptr<json_t, decltype(&json_decref)> json(json_loads(frame->c_str(), 0, &error),
                                                           json_decref);
      if (!json) throw std::runtime_error("not JSON: " + *frame);
      if (const char* type = json_string_value(json_object_get(json.get(), "type"))) {
        event.type = type;
      }
      if (const char* line = json_string_value(json_object_get(json.get(), "line"))) {
        event.line = line;
      }
      events_.push_back(std::move(event));
    }
    return events_;
  }

  // The lines of the output events, in order.
  std::vector<std::string> OutputLines() {
    std::vector<std::string> lines;
    for (const Event& event : Collect()) {
      if (event.type == "output") lines.push_back(event.line);
    }
    return lines;
  }

 private:
  CodecOnSocketPair pair_;
  std::vector<Event> events_;
};

// Sends standard output and standard error to two files for the object's lifetime.
class CapturedOutput {
 public:
  CapturedOutput() : out_(Redirect(1, "out")), err_(Redirect(2, "err")) {}
  ~CapturedOutput() {
    Restore();
    std::remove(out_.path.c_str());
    std::remove(err_.path.c_str());
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::string Out() {
    Restore();
    return ReadFile(out_.path);
  }
  std::string Err() {
    Restore();
    return ReadFile(err_.path);
  }

 private:
  struct Stream {
    int fd;
    int saved;
    std::string path;
  };

  static Stream Redirect(int fd, const char* name) {
    std::cout.flush();
    std::cerr.flush();
    std::string path = (std::filesystem::temp_directory_path() /
                        ("norvex-ops-" + std::string(name) + "-XXXXXX"))
                           .string();
    const int file = ::mkostemp(path.data(), O_CLOEXEC);
    if (file < 0) throw std::system_error(errno, std::generic_category(), "mkostemp");
    const int saved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::dup2(file, fd);
    ::close(file);
    return {fd, saved, path};
  }

  void Restore() {
    if (restored_) return;
    restored_ = true;
    std::cout.flush();
    std::cerr.flush();
    for (Stream* stream : {&out_, &err_}) {
      ::dup2(stream->saved, stream->fd);
      ::close(stream->saved);
    }
    std::cout.clear();
    std::cerr.clear();
  }

  Stream out_;
  Stream err_;
  bool restored_ = false;
};

// What shellcheck finds in script for the given dialect ("sh" or "bash"); empty when clean.
inline std::string ShellcheckFindings(std::string_view script, const std::string& dialect) {
  constexpr const char* kShellcheck = "/usr/bin/shellcheck";
  if (::access(kShellcheck, X_OK) != 0) return "shellcheck is not installed";
  std::string file = (std::filesystem::temp_directory_path() / "norvex-ops-script-XXXXXX").string();
  const int fd = ::mkostemp(file.data(), O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "mkostemp");
  ::close(fd);
  WriteFile(file, std::string(script));
  const std::string command = std::string(kShellcheck) + " -s " + dialect + " '" + file + "' 2>&1";
  std::string findings;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) {
      findings.append(buffer, count);
    }
    if (::pclose(pipe) != 0 && findings.empty()) findings = "shellcheck failed";
  }
  std::remove(file.c_str());
  return findings;
}

// Inside a private mount namespace: an empty tmpfs at dir. A missing dir is made in an
// overlay of its parent whose changes stay in scratch, so the machine's own parent
// directory is never written.
inline bool MountEmptyTmpfs(const std::filesystem::path& dir, const std::filesystem::path& scratch) {
  if (!std::filesystem::exists(dir)) {
    const std::filesystem::path parent = dir.parent_path();
    const std::filesystem::path upper = scratch / dir.filename() / "upper";
    const std::filesystem::path work = scratch / dir.filename() / "work";
    std::filesystem::create_directories(upper);
    std::filesystem::create_directories(work);
    const std::string options = "lowerdir=" + parent.string() + ",upperdir=" + upper.string() +
                                ",workdir=" + work.string();
    if (::mount("overlay", parent.c_str(), "overlay", 0, options.c_str()) != 0) return false;
    std::filesystem::create_directory(dir);
  }
  return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "mode=0755") == 0;
}

// Runs body in a child process with its own mount namespace, in which every directory of
// tmpfs_dirs is an empty tmpfs and, when os_release is given, /etc/os-release shows that
// file. Nothing the body writes there reaches the machine's own directories. Returns the
// body's result (the child's exit status); 255 when the namespace could not be set up.
inline int RunWithPrivateMounts(const std::vector<std::string>& tmpfs_dirs,
                                const std::filesystem::path& os_release,
                                const std::function<int()>& body) {
  std::string scratch = (std::filesystem::temp_directory_path() / "norvex-ops-mnt-XXXXXX").string();
  if (::mkdtemp(scratch.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  std::cout.flush();
  std::cerr.flush();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    int status = 255;
    try {
      bool mounted = ::unshare(CLONE_NEWNS) == 0 &&
                     ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
      for (const std::string& dir : tmpfs_dirs) mounted = mounted && MountEmptyTmpfs(dir, scratch);
      if (mounted && !os_release.empty()) {
        mounted = ::mount(os_release.c_str(), "/etc/os-release", nullptr, MS_BIND, nullptr) == 0;
      }
      if (mounted) {
        status = body();
      } else {
        std::perror("private mounts");
      }
    } catch (const std::exception& error) {
      std::cerr << "private mount body failed: " << error.what() << "\n";
      status = 254;
    }
    std::cout.flush();
    std::cerr.flush();
    ::_exit(status);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An os-release file naming a distribution of the given family.
inline std::filesystem::path WriteOsRelease(const StandinHost& host, const std::string& id,
                                            const std::string& version) {
  const std::filesystem::path file = host.root() / "os-release";
  WriteFile(file, "ID=" + id + "\nVERSION_ID=\"" + version + "\"\nPRETTY_NAME=\"" + id + " " +
                      version + "\"\n");
  return file;
}

}  // namespace norvex::testing
