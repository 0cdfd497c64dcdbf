#pragma once
// What the runner does with a running command once a signal was caught, or once its time
// limit is over: pass the signal (SIGTERM for the time limit) to the command's process
// group, give it its grace time, then kill what is left. A package manager is waited for
// until it has also released its locks (dpkg runs in a session of its own, outside the
// group), within the same grace time.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string_view>

#include "exec/setup_tool.h"

namespace norvex {

// How often the runner looks whether an interrupted command has ended meanwhile.
inline constexpr int kInterruptedPollIntervalMs = 100;

class CommandInterruption {
 public:
  using Notice = std::function<void(std::string_view line)>;

  // group: the command's process group, led by the child itself. time_limit: how long the
  // command may run before it is stopped (zero: no limit). notice: gets, at once, the line
  // saying that a package manager is being waited for after a signal.
  CommandInterruption(pid_t group, SetupTool tool, std::chrono::seconds time_limit = {},
                      Notice notice = {});
  CommandInterruption(const CommandInterruption&) = delete;
  CommandInterruption& operator=(const CommandInterruption&) = delete;
  // The group stops being the one a second signal is passed to.
  ~CommandInterruption();

  // Called after every round of reading output. Passes a newly caught signal on (or
  // SIGTERM once the time limit is over); returns true when reading should stop: the
  // command has ended (whatever of its group is left is killed) or its grace time is over
  // (the whole group is killed).
  bool ShouldStopReading();

  // Once the command's output has ended: waits until the command itself has ended (it may
  // have closed its output and gone on), passing on a signal caught meanwhile and killing
  // the group as ShouldStopReading does; an interrupted package manager's locks are then
  // waited for until its grace time is over. Leaves the command unreaped, and its group no
  // longer the one a second signal is passed to: its process id is free once it is reaped.
  void AwaitEnd();

  // The poll time-out for the next round.
  int PollTimeoutMs(int normal_ms) const;

  // Whether the signal reached this command.
  bool Interrupted() const { return started_ && !timed_out_; }
  // Whether it was stopped because its time limit was over.
  bool TimedOut() const { return timed_out_; }
  // Whether it is being stopped, by a signal or its time limit: the signal pipe need not
  // be watched any more.
  bool Stopping() const { return started_; }

 private:
  void PassSignal(int signal);
  bool LeaderHasEnded() const;
  void KillGroup() const;
  void SignalGroup(int signal) const;

  pid_t group_;
  SetupTool tool_;
  Notice notice_;
  std::chrono::steady_clock::time_point limit_{};  // time_point{} when there is no limit
  bool started_ = false;
  bool timed_out_ = false;
  std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace norvex
