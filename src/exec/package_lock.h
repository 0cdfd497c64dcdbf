#pragma once
// The package managers' locks: which process holds one, and waiting, visibly and for a
// bounded time, until they are free (a second apt-get, or unattended-upgrades on a fresh
// server, holds them for minutes).

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exec/setup_tool.h"

namespace norvex {

// How long a package-manager command waits for a lock another process holds: the program
// before it starts the command, and apt-get itself (its DPkg::Lock::Timeout) and zypper
// (ZYPP_LOCK_TIMEOUT) for a lock taken in between.
inline constexpr std::chrono::seconds kPackageLockTimeout{300};
// How often a held lock is looked at again.
inline constexpr std::chrono::milliseconds kPackageLockPollInterval{250};

// "DPkg::Lock::Timeout=300", the apt-get option; "ZYPP_LOCK_TIMEOUT=300", zypper's setting.
std::string AptLockTimeoutOption();
std::string ZypperLockTimeoutSetting();

// The lock files the tool's package manager takes with fcntl locks: dpkg's and apt's for
// apt-get, the rpm database's for dnf, yum, zypper and rpm; none for any other tool.
const std::vector<std::string>& PackageLockFiles(SetupTool tool);

struct LockHolder {
  pid_t pid = 0;
  std::string name;  // the process's name (/proc/<pid>/comm), "" when it cannot be read
};

// "apt-get (pid 39)", or "process 39" without a name, or "another process" when the lock
// carries no process (an open file description's lock).
std::string LockHolderText(const LockHolder& holder);

// The process that holds a lock (fcntl F_GETLK) on one of the files, the first found; a
// file that does not exist or cannot be opened holds none.
std::optional<LockHolder> FindLockHolder(const std::vector<std::string>& files);

// Waits until no other process holds a lock on any of the files. When one is held first,
// say gets one line naming its holder ("Waiting for apt-get (pid 39) to release the
// package lock (at most 300 seconds)…") before the wait. Throws InterruptedError when a
// signal comes meanwhile, std::runtime_error naming the holder when limit runs out.
void AwaitFreeLocks(const std::vector<std::string>& files, std::chrono::milliseconds limit,
                    const std::function<void(std::string_view)>& say);

// The same until deadline, without a line and without throwing, for the wind-down after a
// signal (a first signal does not end this wait; a second ends the program from its
// handler): the holder left when the time ran out, or nothing once the locks are free.
std::optional<LockHolder> AwaitFreeLocksUntil(const std::vector<std::string>& files,
                                              std::chrono::steady_clock::time_point deadline);

}  // namespace norvex
