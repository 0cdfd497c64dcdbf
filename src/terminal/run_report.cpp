#include "terminal/run_report.h"

#include <utility>

namespace norvex::terminal {

RunReport::RunReport(std::function<std::string()> last_error_line)
    : last_error_line_(std::move(last_error_line)) {
  for (const char* name : kRunStepNames) steps_.push_back(StepOutcome{name});
}

StepOutcome* RunReport::Find(const std::string& name) {
  for (StepOutcome& step : steps_) {
    if (step.name == name) return &step;
  }
  return nullptr;
}

void RunReport::StepStarted(const std::string& name) {
  any_started_ = true;
  started_at_ = std::chrono::steady_clock::now();
  if (StepOutcome* step = Find(name)) step->status = "failed";  // until it ends well
}

void RunReport::Finish(const std::string& name, bool ok) {
  StepOutcome* step = Find(name);
  if (step == nullptr) return;
  step->status = ok ? "ok" : "failed";
  step->seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at_).count();
}

void RunReport::StepEnded(const std::string& name, bool ok) {
  Finish(name, ok);
  if (!ok && !failed_ && last_error_line_) failure_line_ = last_error_line_();
  failed_ = failed_ || !ok;
}

void RunReport::StepLeftByException(const std::string& name) {
  Finish(name, false);
  failed_ = true;
}

}  // namespace norvex::terminal
