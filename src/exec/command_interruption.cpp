#include "exec/command_interruption.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "base/unique_fd.h"
#include "exec/interruption.h"
#include "exec/package_lock.h"

namespace norvex {

CommandInterruption::CommandInterruption(pid_t group, SetupTool tool,
                                         std::chrono::seconds time_limit, Notice notice)
    : group_(group), tool_(tool), notice_(std::move(notice)) {
  if (time_limit.count() > 0) limit_ = std::chrono::steady_clock::now() + time_limit;
  SetRunningCommandGroup(group_);
}

CommandInterruption::~CommandInterruption() { SetRunningCommandGroup(0); }

bool CommandInterruption::ShouldStopReading() {
  if (!started_) {
    const int signal = InterruptionSignal();
    if (signal != 0) {
      PassSignal(signal);
    } else if (limit_ != std::chrono::steady_clock::time_point{} &&
               std::chrono::steady_clock::now() >= limit_) {
      timed_out_ = true;
      PassSignal(SIGTERM);
    } else {
      return false;
    }
  }
  if (!LeaderHasEnded() && std::chrono::steady_clock::now() < deadline_) return false;
  // Whatever the command started and left behind would otherwise outlive the program
  // (and keep the output pipes open).
  KillGroup();
  return true;
}

namespace {

// A process descriptor: readable once the process has ended, reaped or not; close-on-exec
// from the start. (Called directly: this C library's header lacks its C linkage.)
UniqueFd OpenProcessFd(pid_t pid) {
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

}  // namespace

void CommandInterruption::AwaitEnd() {
  // Without a process descriptor (kernels before 5.3) the end is looked for at every poll
  // interval instead.
  const UniqueFd ended = OpenProcessFd(group_);
  for (;;) {
    std::array<pollfd, 2> entries{pollfd{ended.Get(), POLLIN, 0},
                                  pollfd{started_ ? -1 : InterruptionFd(), POLLIN, 0}};
    const int timeout_ms = started_ || !ended.Valid() ? kInterruptedPollIntervalMs
                                                      : PollTimeoutMs(-1);
    if (::poll(entries.data(), entries.size(), timeout_ms) < 0 && errno != EINTR) break;
    if (ShouldStopReading() || entries[0].revents != 0) break;
    if (!ended.Valid() && LeaderHasEnded()) break;
  }
  // dpkg, in a session of its own, may still run a maintainer script: repairing the
  // package database before it has ended would fail on its lock.
  if (started_ && !timed_out_ && IsPackageManagerTool(tool_)) {
    AwaitFreeLocksUntil(PackageLockFiles(tool_), deadline_);
  }
  SetRunningCommandGroup(0);
}

int CommandInterruption::PollTimeoutMs(int normal_ms) const {
  if (started_) return normal_ms < 0 ? kInterruptedPollIntervalMs
                                     : std::min(normal_ms, kInterruptedPollIntervalMs);
  if (limit_ == std::chrono::steady_clock::time_point{}) return normal_ms;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      limit_ - std::chrono::steady_clock::now());
  const int left_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  return normal_ms < 0 ? left_ms : std::min(normal_ms, left_ms);
}

// The child leads its own process group, so the terminal's signals do not reach it on
// their own; the whole group gets the signal, as it would in the terminal's foreground.
void CommandInterruption::PassSignal(int signal) {
  started_ = true;
  const bool package_manager = IsPackageManagerTool(tool_) && !timed_out_;
  if (package_manager) {
    NotePackageManagerInterrupted(tool_);
    if (notice_) notice_(PackageManagerWaitNotice(signal, tool_));
  }
  deadline_ = std::chrono::steady_clock::now() +
              (package_manager ? kPackageManagerGraceTime : kCommandGraceTime);
  SignalGroup(signal);
  // A command stopped at the terminal (reading it from the background) takes the signal
  // only once it runs again.
  SignalGroup(SIGCONT);
}

// Leaves an ended child unreaped, so that its process id, and with it the group's, cannot
// be taken by another process before the group is killed.
bool CommandInterruption::LeaderHasEnded() const {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(group_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid != 0;
}

void CommandInterruption::KillGroup() const { SignalGroup(SIGKILL); }

// A child that is about to start a session of its own has no group yet.
void CommandInterruption::SignalGroup(int signal) const {
  if (::kill(-group_, signal) != 0) ::kill(group_, signal);
}

}  // namespace norvex
