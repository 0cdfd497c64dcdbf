#pragma once
// What the setup steps printed, kept per step so that a browser that connects or reloads
// while the installation runs, or after it ended, gets the log back.
//
// Each step keeps the output lines of its latest run (already redacted, exactly as they
// were sent live), bounded in lines and in bytes; the oldest lines go first and their
// count is kept. Starting "repository" begins a fresh installation and forgets every
// step's lines, as does a rollback. The outcome event of a run ("done" or "error") is kept
// too, so that a browser that follows a run from another connection sees it end.
//
// One history belongs to the wizard (WizardSession); the output path of a step's lines
// (OutputSink) records each line in it before sending it. Only one step runs at a time
// (the action lock), so lines are recorded only between BeginRun and EndRun. The history
// has its own lock, which is taken after any other and never held while anything else is
// locked or sent.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exec/run_record.h"

namespace norvex {

// Per step: at most this many lines and this many bytes of line text (line ends counted).
inline constexpr std::size_t kOutputHistoryMaxLines = 10000;
inline constexpr std::size_t kOutputHistoryMaxBytes = 2 * 1024 * 1024;

struct StepOutputHistory {
  std::deque<std::string> lines;
  std::chrono::steady_clock::time_point started{};  // when the latest run began
  std::optional<double> seconds;                    // its duration, once it ended
  std::string progress_event;                       // its latest "progress" event, if any
  std::uint64_t progress_number = 0;                // counts the progress events kept
  std::size_t bytes = 0;
  std::uint64_t dropped_lines = 0;  // earlier lines of this run that are no longer kept
  std::uint64_t run_id = 0;         // the latest run of this step; 0 when it never ran
  std::string outcome_event;        // that run's "done" or "error" event; empty while it runs

  std::uint64_t TotalLines() const { return dropped_lines + lines.size(); }
};

// Where a browser following the history stands: the run it follows and how many of that
// run's lines it has been sent.
struct OutputHistoryCursor {
  std::string step;
  std::uint64_t run_id = 0;
  std::uint64_t lines_seen = 0;
  std::uint64_t progress_seen = 0;  // the progress_number of the last progress it was sent
};

// What changed for a cursor: the lines it has not seen; when it fell behind the bound,
// skipped_lines counts those that are no longer kept, and lines are the kept ones after
// them. progress_event is the run's latest progress when it is newer than the cursor's;
// outcome_event is set once the run has ended.
struct OutputHistoryUpdate {
  std::uint64_t skipped_lines = 0;
  std::vector<std::string> lines;
  std::string progress_event;
  std::string outcome_event;
};

// How long a step that started since the installation began has run: so far, while it
// runs, else its whole run.
struct StepTime {
  std::string step;
  bool running = false;
  double seconds = 0;
};

class OutputHistory {
 public:
  struct StepSnapshot {
    std::string step;
    std::vector<std::string> lines;
    std::uint64_t dropped_lines = 0;
    bool running = false;
    std::string outcome_event;  // how the latest run ended; empty while it runs
  };
  struct Snapshot {
    std::vector<StepSnapshot> steps;      // steps that ran since the installation began, in run order
    std::optional<OutputHistoryCursor> running;  // where the running step stands
  };

  OutputHistory(std::size_t max_lines = kOutputHistoryMaxLines,
                std::size_t max_bytes = kOutputHistoryMaxBytes);

  // A run of step starts; "repository" forgets the lines of every step first.
  void BeginRun(std::string_view step);
  // A line the running step sent; ignored when no run is active.
  void Append(std::string_view line);
  // The running step's latest progress event, kept for browsers that connect later and
  // passed to followers; ignored when no run is active.
  void SetProgress(std::string progress_event);
  // The step running now; empty when none is.
  std::string RunningStep() const;
  // The latest progress event of step's latest run; empty when there is none.
  std::string ProgressOf(std::string_view step) const;
  // Every step that started since the installation began, in run order.
  std::vector<StepTime> StepTimes() const;
  // From now on every line appended goes to record too, with a line when a run begins and
  // one with its duration and outcome when it ends. Call before any run.
  void RecordTo(RunRecord* record) { record_ = record; }
  // The running step ended with this event text.
  void EndRun(std::string outcome_event);
  // The installation's progress was rolled back: no step has run since.
  void Forget();

  Snapshot Take() const;

  // Waits until the cursor's run has unseen lines or has ended, or until deadline; moves
  // the cursor past what it returns.
  OutputHistoryUpdate WaitForUpdate(OutputHistoryCursor& cursor,
                                    std::chrono::steady_clock::time_point deadline) const;
  // Waits until a run newer than after_run_id has started, or until deadline; returns that
  // step's kept lines and the cursor after them (the run may have ended meanwhile).
  struct RunStart {
    StepSnapshot step;
    OutputHistoryCursor cursor;
  };
  std::optional<RunStart> WaitForRunAfter(std::uint64_t after_run_id,
                                          std::chrono::steady_clock::time_point deadline) const;

  // The id of the latest run that started; 0 before any.
  std::uint64_t LastRunId() const;
  // The run of step that is running now or that started after after_run_id, announced as
  // running, with the cursor after its kept lines; none when there is no such run.
  std::optional<RunStart> RunOfStep(std::string_view step, std::uint64_t after_run_id) const;
  // The kept lines and outcome of step's latest run; none while it runs or when it has not
  // ended since the installation began.
  std::optional<StepSnapshot> StepHistory(std::string_view step) const;

 private:
  void ForgetLocked();
  void TrimLocked(StepOutputHistory& history);
  StepSnapshot StepSnapshotLocked(const std::string& step) const;
  OutputHistoryCursor CursorLocked(const std::string& step) const;
  RunStart RunStartLocked(const std::string& step) const;

  const std::size_t max_lines_;
  const std::size_t max_bytes_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, StepOutputHistory, std::less<>> steps_;
  std::vector<std::string> run_order_;  // steps in the order they first ran
  std::string running_step_;            // empty when no run is active
  std::uint64_t last_run_id_ = 0;
  std::string last_run_step_;
  RunRecord* record_ = nullptr;
};

// Records one run of a step in a history: begins it on construction and ends it with the
// outcome given to Finish, or, if the run is left without one, with an error event saying
// so, so that no follower waits for an outcome forever.
class OutputHistoryRun {
 public:
  OutputHistoryRun(OutputHistory& history, std::string step);
  ~OutputHistoryRun();
  OutputHistoryRun(const OutputHistoryRun&) = delete;
  OutputHistoryRun& operator=(const OutputHistoryRun&) = delete;

  void Finish(std::string outcome_event);

 private:
  OutputHistory& history_;
  std::string step_;
  bool finished_ = false;
};

}  // namespace norvex
