/*
 * Turns the end of a run into its result document in two stages. DescribeRun settles the outcome
 * first, because the message and the web UI's URL depend on it, and leaves optional fields unset
 * where they do not apply. RunResultJson then copies the fields into a jansson object, with unset
 * optional values as null, and dumps it as one line.
 */
#include "app/run_result.h"

#include <sys/stat.h>

#include <jansson.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "app/interruption_report.h"
#include "base/version.h"
#include "setup/existing_setup.h"

namespace norvex {
namespace {

constexpr const char kWebUiPath[] = "/norvex-webui-new";
// Significant digits of a step's seconds: milliseconds of runs up to a day.
constexpr int kSecondsPrecision = 8;

// Releasing the root object also releases the values stored in it, so only the root needs an
// owner.
struct JsonDeleter {
  void operator()(json_t* value) const { json_decref(value); }
};
using Json = std::unique_ptr<json_t, JsonDeleter>;

json_t* TextOrNull(const std::optional<std::string>& text) {
  return text ? json_string(text->c_str()) : json_null();
}

json_t* NonEmptyOrNull(const std::string& text) {
  return text.empty() ? json_null() : json_string(text.c_str());
}

// Seconds to the millisecond: finer figures only say how fast the clock was read.
double Milliseconds(double seconds) { return std::round(seconds * 1000) / 1000; }

json_t* StepsArray(const std::vector<terminal::StepOutcome>& steps) {
  json_t* array = json_array();
  for (const terminal::StepOutcome& step : steps) {
    // The append takes over the reference to the packed object, so it must not be released here.
    // Seconds of 1.23456 are stored as 1.235.
    json_array_append_new(array, json_pack("{s:s, s:s, s:f}", "name", step.name.c_str(), "status",
                                           step.status.c_str(), "seconds", Milliseconds(step.seconds)));
  }
  return array;
}

// The order of the tests decides: status 0 wins over a signal, and a signal wins over the other
// statuses. Status 130 with signal 2 gives "interrupted"; status 1 without a signal gives
// "refused" or "failed", depending on whether a step had started.
std::string Outcome(const terminal::RunReport& report, const RunEnd& end) {
  if (end.exit_status == 0) return "completed";
  if (end.signal != 0) return "interrupted";
  if (end.exit_status == kAlreadySetUpExitStatus) return "already-set-up";
  return report.AnyStepStarted() ? "failed" : "refused";
}

std::string Message(const std::string& outcome, const terminal::RunReport& report,
                    const RunEnd& end) {
  if (outcome == "completed") return "Setup complete.";
  if (outcome == "already-set-up") return end.already_set_up_message;
  if (outcome == "interrupted") {
    // Only the first line is kept. Without a newline, find returns npos and substr keeps the whole
    // text.
    const std::string report = InterruptionReport(end.signal, std::nullopt);
    return report.substr(0, report.find('\n'));
  }
  return report.FailureLine().empty() ? end.last_error_line : report.FailureLine();
}

bool SomethingAt(const std::string& path) {
  // lstat does not follow links, so a symbolic link counts as present even when its target is
  // missing.
  struct stat info {};
  return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

RunResult DescribeRun(const terminal::RunReport& report, const RunEnd& end) {
  RunResult result;
  result.outcome = Outcome(report, end);
  result.exit_status = end.exit_status;
  result.message = Message(result.outcome, report, end);
  result.steps = report.Steps();
  result.log = end.log;
  // A dry run installs nothing, so a configuration left by an earlier setup is not reported as
  // part of its result.
  if (!end.dry_run && SomethingAt(end.admin_config_path)) result.admin_config = end.admin_config_path;
  if (!end.dry_run && report.install_webui &&
      (result.outcome == "completed" || result.outcome == "already-set-up")) {
    result.webui_url = "https://" + end.host_name + kWebUiPath;
  }
  result.package_manager = report.package_manager;
  result.repository = report.repository;
  result.version = kNorvexSetupVersion;
  result.dry_run = end.dry_run;
  return result;
}

std::string RunResultJson(const RunResult& result) {
  Json document(json_object());
  json_t* root = document.get();
  // The order of these calls is the order of the keys in the output, which JSON_PRESERVE_ORDER
  // keeps. Each call takes over the reference to its new value.
  json_object_set_new(root, "outcome", json_string(result.outcome.c_str()));
  json_object_set_new(root, "exit_status", json_integer(result.exit_status));
  json_object_set_new(root, "message", json_string(result.message.c_str()));
  json_object_set_new(root, "steps", StepsArray(result.steps));
  json_object_set_new(root, "log", TextOrNull(result.log));
  json_object_set_new(root, "admin_config", TextOrNull(result.admin_config));
  json_object_set_new(root, "webui_url", TextOrNull(result.webui_url));
  json_object_set_new(root, "package_manager", NonEmptyOrNull(result.package_manager));
  json_object_set_new(root, "repository", NonEmptyOrNull(result.repository));
  json_object_set_new(root, "version", json_string(result.version.c_str()));
  json_object_set_new(root, "dry_run", json_boolean(result.dry_run));
  // With eight significant digits 12345.678 is printed as it stands, not as the longer expansion
  // of the nearest double. The dumped text is allocated by jansson and belongs to the caller,
  // hence the deleter.
  const std::unique_ptr<char, decltype(&free)> text(
      json_dumps(root, JSON_COMPACT | JSON_PRESERVE_ORDER | JSON_REAL_PRECISION(kSecondsPrecision)), &free);
  if (!text) throw std::runtime_error("cannot encode the run's result");
  return std::string(text.get()) + "\n";
}


}  // namespace norvex
