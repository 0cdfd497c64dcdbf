#include "exec/command_interruption.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

#include "exec/interruption.h"

namespace norvex {

CommandInterruption::CommandInterruption(pid_t group, SetupTool tool)
    : group_(group), tool_(tool) {
  SetRunningCommandGroup(group_);
}

CommandInterruption::~CommandInterruption() { SetRunningCommandGroup(0); }

bool CommandInterruption::ShouldStopReading() {
  if (!started_) {
    const int signal = InterruptionSignal();
    if (signal == 0) return false;
    PassSignal(signal);
  }
  if (!LeaderHasEnded() && std::chrono::steady_clock::now() < deadline_) return false;
  // Whatever the command started and left behind would otherwise outlive the program
  // (and keep the output pipes open).
  KillGroup();
  return true;
}

int CommandInterruption::PollTimeoutMs(int normal_ms) const {
  return started_ ? std::min(normal_ms, kInterruptedPollIntervalMs) : normal_ms;
}

// The child leads its own process group, so the terminal's signals do not reach it on
// their own; the whole group gets the signal, as it would in the terminal's foreground.
void CommandInterruption::PassSignal(int signal) {
  started_ = true;
  const bool package_manager = IsPackageManagerTool(tool_);
  if (package_manager) NotePackageManagerInterrupted(tool_);
  deadline_ = std::chrono::steady_clock::now() +
              (package_manager ? kPackageManagerGraceTime : kCommandGraceTime);
  SignalGroup(signal);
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
