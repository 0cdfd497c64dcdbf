/*
 * Asks the kernel who holds a lock on a list of files and repeats the question at a fixed interval
 * until nobody does or time runs out. Both waits share the same lookup and differ in how they end:
 * one announces the holder, stops on a signal and throws at its limit, the other sleeps through
 * signals and returns whoever is left. The lock itself is never taken here, so another process can
 * still grab it after a wait succeeds.
 */
#include "exec/package_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "base/unique_fd.h"
#include "exec/interruption.h"

namespace norvex {
namespace {

// Whole seconds, rounded toward zero: 1500 ms gives "1".
std::string Seconds(std::chrono::milliseconds limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

std::string ProcessName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The holder of a lock that would keep a write lock off the whole file.
std::optional<LockHolder> HolderOf(const std::string& file) {
  // Closing a descriptor drops every fcntl lock this process has on that file, so don't probe a
  // file it has locked itself. O_NONBLOCK keeps the open from hanging on a FIFO.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.Valid()) return std::nullopt;
  // The zeroed start and length, counted from SEEK_SET, cover the file to its end however far it
  // grows.
  struct flock query {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  // F_GETLK overwrites query with a conflicting lock, or sets only its type to F_UNLCK when there
  // is none.
  if (::fcntl(fd.Get(), F_GETLK, &query) != 0 || query.l_type == F_UNLCK) return std::nullopt;
  LockHolder holder;
  holder.pid = query.l_pid > 0 ? query.l_pid : 0;
  if (holder.pid != 0) holder.name = ProcessName(holder.pid);
  return holder;
}

// Waits one poll interval, or less when a signal comes (false then).
bool PauseUnlessInterrupted(std::chrono::milliseconds interval) {
  pollfd entry{InterruptionFd(), POLLIN, 0};
  // With no descriptor to watch, poll gets zero entries and simply sleeps for the interval.
  const int ready = ::poll(&entry, entry.fd < 0 ? 0 : 1, static_cast<int>(interval.count()));
  return !(ready > 0 || InterruptionSignal() != 0);
}

}  // namespace

std::string AptLockTimeoutOption() {
  return "DPkg::Lock::Timeout=" + std::to_string(kPackageLockTimeout.count());
}

std::string ZypperLockTimeoutSetting() {
  return "ZYPP_LOCK_TIMEOUT=" + std::to_string(kPackageLockTimeout.count());
}

const std::vector<std::string>& PackageLockFiles(SetupTool tool) {
  static const std::vector<std::string> apt{"/var/lib/dpkg/lock-frontend", "/var/lib/dpkg/lock",
                                            "/var/lib/apt/lists/lock",
                                            "/var/cache/apt/archives/lock"};
  static const std::vector<std::string> rpm{"/var/lib/rpm/.rpm.lock"};
  static const std::vector<std::string> none;
  switch (tool) {
    case SetupTool::AptGet:
      return apt;
    case SetupTool::Dnf:
    case SetupTool::Yum:
    case SetupTool::Zypper:
    case SetupTool::Rpm:
      return rpm;
    default:
      return none;
  }
}

std::string LockHolderText(const LockHolder& holder) {
  if (holder.pid == 0) return "another process";
  const std::string pid = std::to_string(holder.pid);
  return holder.name.empty() ? "process " + pid : holder.name + " (pid " + pid + ")";
}

std::optional<LockHolder> FindLockHolder(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (std::optional<LockHolder> holder = HolderOf(file)) return holder;
  }
  return std::nullopt;
}

void AwaitFreeLocks(const std::vector<std::string>& files, std::chrono::milliseconds limit,
                    const std::function<void(std::string_view)>& say) {
  std::optional<LockHolder> holder = FindLockHolder(files);
  if (!holder) return;
  if (say) {
    say("Waiting for " + LockHolderText(*holder) + " to release the package lock (at most " +
        Seconds(limit) + " seconds)…");
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (holder) {
    // Checked after a lookup, so a lock released during the last pause ends the wait normally. A
    // limit of 0 throws at once if a lock is held.
    if (std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error("The package lock is still held by " + LockHolderText(*holder) +
                               " after " + Seconds(limit) +
                               " seconds. Wait until it has finished, then run norvex-setup "
                               "again.");
    }
    if (!PauseUnlessInterrupted(kPackageLockPollInterval)) ThrowIfInterrupted();
    holder = FindLockHolder(files);
  }
}

std::optional<LockHolder> AwaitFreeLocksUntil(const std::vector<std::string>& files,
                                              std::chrono::steady_clock::time_point deadline) {
  std::optional<LockHolder> holder = FindLockHolder(files);
  while (holder && std::chrono::steady_clock::now() < deadline) {
    // A plain sleep, because after a caught signal the interruptible pause would return
    // immediately and turn this loop into a busy one.
    std::this_thread::sleep_for(kPackageLockPollInterval);
    holder = FindLockHolder(files);
  }
  return holder;
}

}  // namespace norvex
