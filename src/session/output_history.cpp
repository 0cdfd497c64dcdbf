#include "session/output_history.h"

#include <algorithm>
#include <utility>

#include "session/protocol.h"

namespace norvex {

namespace {

// Starting this step for real is the start of a fresh installation.
constexpr std::string_view kFirstStep = "repository";
constexpr const char* kRunEndedWithoutOutcome = "The step ended without a result.";
constexpr double kTenthsPerSecond = 10.0;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  return static_cast<double>(static_cast<long long>(seconds * kTenthsPerSecond)) / kTenthsPerSecond;
}

// "12.3"
std::string TenthsText(double seconds) {
  const long long tenths = static_cast<long long>(seconds * kTenthsPerSecond + 0.5);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// The run record's line for a run's end: "Step packages ended after 93.4 s with exit
// status 0." or "Step packages failed after 2.0 s: <message>".
std::string RunEndRecordLine(std::string_view step, double seconds, std::string_view outcome_event) {
  const std::string head = "Step " + std::string(step);
  const std::string after = " after " + TenthsText(seconds) + " s";
  JsonPtr outcome(json_loadb(outcome_event.data(), outcome_event.size(), 0, nullptr));
  if (outcome && RequestText(outcome.get(), "type") == "error") {
    return head + " failed" + after + ": " + RequestText(outcome.get(), "message");
  }
  const json_t* exit_code = outcome ? json_object_get(outcome.get(), "exit_code") : nullptr;
  return head + " ended" + after + " with exit status " +
         std::to_string(json_is_integer(exit_code) ? json_integer_value(exit_code) : -1) + ".";
}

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
    history.started = std::chrono::steady_clock::now();
    history.seconds.reset();
    history.progress_event.clear();
    if (record_ != nullptr) record_->Append("Step " + std::string(step) + " started.");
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
    history.progress_event.clear();
    history.seconds.reset();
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
    if (record_ != nullptr) record_->Append(line);
  }
  changed_.notify_all();
}

void OutputHistory::SetProgress(std::string progress_event) {
  {
    std::lock_guard lock(mutex_);
    if (running_step_.empty()) return;
    StepOutputHistory& history = steps_.find(running_step_)->second;
    history.progress_event = std::move(progress_event);
    ++history.progress_number;
  }
  changed_.notify_all();
}

std::string OutputHistory::RunningStep() const {
  std::lock_guard lock(mutex_);
  return running_step_;
}

std::string OutputHistory::ProgressOf(std::string_view step) const {
  std::lock_guard lock(mutex_);
  const auto it = steps_.find(step);
  return it == steps_.end() ? std::string() : it->second.progress_event;
}

std::vector<StepTime> OutputHistory::StepTimes() const {
  std::lock_guard lock(mutex_);
  std::vector<StepTime> times;
  for (const std::string& step : run_order_) {
    const StepOutputHistory& history = steps_.find(step)->second;
    const bool running = step == running_step_;
    if (!running && !history.seconds) continue;
    times.push_back({step, running, running ? SecondsSince(history.started) : *history.seconds});
  }
  return times;
}

void OutputHistory::EndRun(std::string outcome_event) {
  {
    std::lock_guard lock(mutex_);
    if (running_step_.empty()) return;
    StepOutputHistory& history = steps_.find(running_step_)->second;
    history.seconds = SecondsSince(history.started);
    if (record_ != nullptr) {
      record_->Append(RunEndRecordLine(running_step_, *history.seconds, outcome_event));
    }
    history.outcome_event = std::move(outcome_event);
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
  return {step, history.run_id, history.TotalLines(), history.progress_number};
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
    return gone() || history.TotalLines() > cursor.lines_seen || !history.outcome_event.empty() ||
           history.progress_number > cursor.progress_seen;
  });
  OutputHistoryUpdate update;
  if (gone()) {
    update.outcome_event = RenderEvent(ErrorEvent(cursor.step, kRunEndedWithoutOutcome).get());
    return update;
  }
  if (cursor.lines_seen < history.dropped_lines) {
    update.skipped_lines = history.dropped_lines - cursor.lines_seen;
    update.lines.assign(history.lines.begin(), history.lines.end());
  } else {
    const auto first = history.lines.begin() +
                       static_cast<std::ptrdiff_t>(cursor.lines_seen - history.dropped_lines);
    update.lines.assign(first, history.lines.end());
  }
  cursor.lines_seen = history.TotalLines();
  if (history.progress_number > cursor.progress_seen) {
    update.progress_event = history.progress_event;
    cursor.progress_seen = history.progress_number;
  }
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
