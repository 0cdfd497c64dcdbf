#pragma once
// A child process with its own mount namespace for steps that write below /etc and /var.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "setup/ops_files.h"
#include "setup/standin_host.h"

namespace norvex::testing {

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
