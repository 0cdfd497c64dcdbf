#pragma once
// The machine-readable result of a terminal run (--result-file), as one JSON document: how
// it ended, why, each step, and what it set up. It holds no secret: the message is a line
// the run showed, redacted as every line it shows.

#include <optional>
#include <string>
#include <vector>

#include "terminal/run_report.h"

namespace norvex {

struct RunResult {
  std::string outcome;  // "completed", "failed", "refused", "already-set-up", "interrupted"
  int exit_status = 0;
  std::string message;
  std::vector<terminal::StepOutcome> steps;
  std::optional<std::string> log;  // the run's record
  std::optional<std::string> admin_config;
  std::optional<std::string> webui_url;
  std::string package_manager;  // empty: not known (null)
  std::string repository;       // empty: none chosen (null)
  std::string version;
  bool dry_run = false;
};

// The document, compact, with the keys in the order of RunResult.
std::string RunResultJson(const RunResult& result);

// What ended the run, besides the report of its steps.
struct RunEnd {
  int exit_status = 0;
  int signal = 0;                 // the signal that ended it, 0 for none
  std::string last_error_line;    // the last line it showed on standard error
  std::optional<std::string> log;  // the path of its record; none in a dry run
  bool dry_run = false;
  std::string admin_config_path;  // where the admin configuration is looked for
  std::string host_name;          // of the web UI's URL
  std::string already_set_up_message;
};

// The outcome follows the exit status: 0 "completed", kAlreadySetUpExitStatus
// "already-set-up", a signal "interrupted", 1 "refused" before any step started and
// "failed" after. The message: "Setup complete.", the already-set-up line, the signal's
// line, or the failing step's last error line (else the last error line of the run).
RunResult DescribeRun(const terminal::RunReport& report, const RunEnd& end);

// The document, compact, with the keys in the order of RunResult, and a newline.
std::string RunResultJson(const RunResult& result);

}  // namespace norvex
