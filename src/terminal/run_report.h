#pragma once
// What a terminal run did, step by step, for the machine-readable result of the run: each
// step's outcome and duration, the line that explains a failure, and what the run chose
// (package manager, repository, web UI).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvex::terminal {

// The steps of a terminal run in their order; each is "skipped" until it runs.
inline constexpr const char* kRunStepNames[] = {"repository", "packages", "catalog", "admin",
                                                "services",   "proxy",    "smoke_test"};

struct StepOutcome {
  std::string name;
  std::string status = "skipped";  // "ok", "failed" or "skipped"
  double seconds = 0;
};

class RunReport {
 public:
  // The text a failure's explanation is read from when a step fails: the last line the run
  // showed on its error stream.
  explicit RunReport(std::function<std::string()> last_error_line = {});

  // A step starts and ends; a started step that is not ended counts as failed. A step
  // failing by itself is explained by the last error line shown then; one left by an
  // exception is explained by what the entry point prints of it afterwards.
  void StepStarted(const std::string& name);
  void StepEnded(const std::string& name, bool ok);
  void StepLeftByException(const std::string& name);
  bool AnyStepStarted() const { return any_started_; }
  const std::vector<StepOutcome>& Steps() const { return steps_; }

  // The last error line when the first step failed by itself; empty otherwise.
  const std::string& FailureLine() const { return failure_line_; }

  std::string package_manager;
  std::string repository;  // the repository OS path, or the override URL
  bool install_webui = true;

 private:
  StepOutcome* Find(const std::string& name);
  void Finish(const std::string& name, bool ok);

  std::function<std::string()> last_error_line_;
  std::vector<StepOutcome> steps_;
  std::chrono::steady_clock::time_point started_at_;
  bool any_started_ = false;
  bool failed_ = false;
  std::string failure_line_;
};

// Marks a step started for its lifetime; a step left without Ok() or Failed() (by an
// exception or an interruption) is failed.
class ReportedStep {
 public:
  ReportedStep(RunReport& record, const char* name) : record_(record), name_(name) {
    record_.StepStarted(name_);
  }
  ReportedStep(const ReportedStep&) = delete;
  ReportedStep& operator=(const ReportedStep&) = delete;
  ~ReportedStep() {
    if (!ended_) record_.StepLeftByException(name_);
  }

  // Ends the step as ok or failed and returns ok.
  bool End(bool ok) {
    ended_ = true;
    record_.StepEnded(name_, ok);
    return ok;
  }

 private:
  RunReport& record_;
  std::string name_;
  bool ended_ = false;
};

}  // namespace norvex::terminal
