#pragma once
// What the runner does with a running command once a signal was caught: pass the signal
// to the command's process group, give it its grace time, then kill what is left.

#include <sys/types.h>

#include <chrono>

#include "exec/setup_tool.h"

namespace norvex {

// How often the runner looks whether an interrupted command has ended meanwhile.
inline constexpr int kInterruptedPollIntervalMs = 100;

class CommandInterruption {
 public:
  // group: the command's process group, led by the child itself.
  CommandInterruption(pid_t group, SetupTool tool);
  CommandInterruption(const CommandInterruption&) = delete;
  CommandInterruption& operator=(const CommandInterruption&) = delete;
  // The group stops being the one a second signal is passed to.
  ~CommandInterruption();

  // Called after every round of reading output. Passes a newly caught signal on; returns
  // true when reading should stop: the command has ended (whatever of its group is left
  // is killed) or its grace time is over (the whole group is killed).
  bool ShouldStopReading();

  // Once the command's output has ended: waits until the command itself has ended (it may
  // have closed its output and gone on), passing on a signal caught meanwhile and killing
  // the group as ShouldStopReading does. Leaves the command unreaped, and its group no
  // longer the one a second signal is passed to: its process id is free once it is reaped.
  void AwaitEnd();

  // The poll time-out for the next round.
  int PollTimeoutMs(int normal_ms) const;

  // Whether the signal reached this command.
  bool Interrupted() const { return started_; }

 private:
  void PassSignal(int signal);
  bool LeaderHasEnded() const;
  void KillGroup() const;
  void SignalGroup(int signal) const;

  pid_t group_;
  SetupTool tool_;
  bool started_ = false;
  std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace norvex
