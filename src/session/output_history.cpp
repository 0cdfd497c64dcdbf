#include "session/output_history.h"

#include <algorithm>
#include <utility>

#include "session/protocol.h"

namespace norvex {

namespace {

// Starting this step for real is the start of a fresh installation.
constexpr std::string_view kFirstStep = "repository";
constexpr const char* kRunEndedWithoutOutcome = "The step ended without a result.";

}  // namespace

OutputHistory::OutputHistory(std::size_t max_lines, std::size_t max_bytes)
    : max_lines_(max_lines), max_bytes_(max_bytes) {}

void OutputHistory::BeginRun(std::string_view step) {
  {
    std::lock_guard lock(mutex_);
    if (step == kFirstStep) ForgetLocked();
    StepOutputHistory& history = steps_[std::string(step)];
    history.run_id = ++last_run_id_;
    history.outcome_event.clear();
    if (std::find(run_order_.begin(), run_order_.end(), step) == run_order_.end()) {
      run_order_.emplace_back(step);
    }
    running_step_ = step;
    last_run_step_ = step;
  }
  changed_.notify_all();
}

void OutputHistory::ForgetLocked() {
  // run_id stays, and the outcome goes: a follower of a forgotten run learns that it is over.
  for (auto& [name, history] : steps_) {
    history.lines.clear();
    history.bytes = 0;
    history.dropped_lines = 0;
    history.outcome_event.clear();
  }
  run_order_.clear();
}

void OutputHistory::Forget() {
  {
    std::lock_guard lock(mutex_);
    if (running_step_.empty()) ForgetLocked();
  }
  changed_.notify_all();
}

void OutputHistory::TrimLocked(StepOutputHistory& history) {
  while (!history.lines.empty() &&
         (history.lines.size() > max_lines_ || history.bytes > max_bytes_)) {
    history.bytes -= history.lines.front().size() + 1;
    history.lines.pop_front();
    ++history.dropped_lines;
  }
}

void OutputHistory::Append(std::string_view line) {
  {
    std::lock_guard lock(mutex_);
    if (running_step_.empty()) return;
    StepOutputHistory& history = steps_.find(running_step_)->second;
    history.lines.emplace_back(line);
    history.bytes += line.size() + 1;
    TrimLocked(history);
  }
  changed_.notify_all();
}

void OutputHistory::EndRun(std::string outcome_event) {
  {
    std::lock_guard lock(mutex_);
    if (running_step_.empty()) return;
    steps_.find(running_step_)->second.outcome_event = std::move(outcome_event);
    running_step_.clear();
  }
  changed_.notify_all();
}

OutputHistory::StepSnapshot OutputHistory::StepSnapshotLocked(const std::string& step) const {
  const StepOutputHistory& history = steps_.find(step)->second;
  return {step, {history.lines.begin(), history.lines.end()}, history.dropped_lines,
          step == running_step_, history.outcome_event};
}

OutputHistoryCursor OutputHistory::CursorLocked(const std::string& step) const {
  const StepOutputHistory& history = steps_.find(step)->second;
  return {step, history.run_id, history.TotalLines()};
}

OutputHistory::Snapshot OutputHistory::Take() const {
  std::lock_guard lock(mutex_);
  Snapshot snapshot;
  for (const std::string& step : run_order_) snapshot.steps.push_back(StepSnapshotLocked(step));
  if (!running_step_.empty()) snapshot.running = CursorLocked(running_step_);
  return snapshot;
}

OutputHistoryUpdate OutputHistory::WaitForUpdate(
    OutputHistoryCursor& cursor, std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  const auto it = steps_.find(cursor.step);
  if (it == steps_.end()) return {};
  const StepOutputHistory& history = it->second;
  // The step ran again meanwhile, or a fresh installation or a rollback forgot its ended
  // run: the run followed is over and its lines are gone.
  const auto gone = [&] {
    return history.run_id != cursor.run_id ||
           (cursor.step != running_step_ && history.outcome_event.empty());
  };
  changed_.wait_until(lock, deadline, [&] {
    return gone() || history.TotalLines() > cursor.lines_seen || !history.outcome_event.empty();
  });
  OutputHistoryUpdate update;
  if (gone()) {
    update.outcome_event = RenderEvent(ErrorEvent(cursor.step, kRunEndedWithoutOutcome).get());
    return update;
  }
  if (cursor.lines_seen < history.dropped_lines) {
    update.restart = true;
    update.lines.assign(history.lines.begin(), history.lines.end());
    update.dropped_lines = history.dropped_lines;
  } else {
    const auto first = history.lines.begin() +
                       static_cast<std::ptrdiff_t>(cursor.lines_seen - history.dropped_lines);
    update.lines.assign(first, history.lines.end());
  }
  cursor.lines_seen = history.TotalLines();
  update.outcome_event = history.outcome_event;
  return update;
}

std::optional<OutputHistory::RunStart> OutputHistory::WaitForRunAfter(
    std::uint64_t after_run_id, std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_until(lock, deadline, [&] { return last_run_id_ > after_run_id; })) {
    return std::nullopt;
  }
  return RunStartLocked(last_run_step_);
}

OutputHistory::RunStart OutputHistory::RunStartLocked(const std::string& step) const {
  RunStart start{StepSnapshotLocked(step), CursorLocked(step)};
  // Announced as running even when it has ended meanwhile: the follower sends its outcome.
  start.step.running = true;
  start.step.outcome_event.clear();
  return start;
}

std::uint64_t OutputHistory::LastRunId() const {
  std::lock_guard lock(mutex_);
  return last_run_id_;
}

std::optional<OutputHistory::RunStart> OutputHistory::RunOfStep(
    std::string_view step, std::uint64_t after_run_id) const {
  std::lock_guard lock(mutex_);
  const auto it = steps_.find(step);
  if (it == steps_.end()) return std::nullopt;
  if (running_step_ != step) {
    // An ended run is followed only while its outcome is kept (not forgotten since).
    if (it->second.run_id <= after_run_id || it->second.outcome_event.empty()) return std::nullopt;
  }
  return RunStartLocked(it->first);
}

std::optional<OutputHistory::StepSnapshot> OutputHistory::StepHistory(std::string_view step) const {
  std::lock_guard lock(mutex_);
  const auto it = steps_.find(step);
  // A forgotten run has no outcome: the installation began again without it.
  if (it == steps_.end() || it->second.outcome_event.empty()) return std::nullopt;
  return StepSnapshotLocked(it->first);
}

OutputHistoryRun::OutputHistoryRun(OutputHistory& history, std::string step)
    : history_(history), step_(std::move(step)) {
  history_.BeginRun(step_);
}

OutputHistoryRun::~OutputHistoryRun() {
  if (!finished_) {
    history_.EndRun(RenderEvent(ErrorEvent(step_, kRunEndedWithoutOutcome).get()));
  }
}

void OutputHistoryRun::Finish(std::string outcome_event) {
  finished_ = true;
  history_.EndRun(std::move(outcome_event));
}

}  // namespace norvex
