#pragma once
// The JSON messages of the web setup session: strict request parsing and the events, built
// compactly with their keys in a fixed order. Free of sockets: text in, values out.

#include <jansson.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <cstdint>
#include <optional>
#include <vector>

#include "setup/package_progress.h"

namespace norvex {

struct JsonDeleter {
  void operator()(json_t* value) const { json_decref(value); }
};
using JsonPtr = std::unique_ptr<json_t, JsonDeleter>;

// Messages the session produces itself.
inline constexpr const char* kInvalidJsonRequest = "Invalid JSON request.";
inline constexpr const char* kUnknownSetupAction = "Unknown setup action.";
inline constexpr const char* kUnknownSetupStep = "Unknown setup step.";
inline constexpr const char* kPackageChoicesFixed =
    "Package choices cannot change after installation.";
inline constexpr const char* kAdminStepNotCompleted = "The admin setup step has not completed.";
inline constexpr const char* kRollbackDryRunNotice =
    "[preview] dry run: rollback effects not executed.";
inline constexpr const char* kDryRunNotExecuted = "[preview] dry run: command not executed.";
inline constexpr const char* kDryRunStdinRedacted =
    "[preview] dry run: command not executed; stdin redacted.";
inline constexpr const char* kRollbackRemoveFailed =
    "Could not remove the wizard-created admin configuration: ";

// A complete JSON document whose top level is an object, or null.
JsonPtr ParseRequest(std::string_view message);

// The member as text; empty when missing or not a JSON string.
std::string RequestText(json_t* request, const char* key);

// Compact text of the event; "{}" when the event is null or cannot be rendered.
std::string RenderEvent(const json_t* event);

// Event builders. Each returns null when a text is not valid UTF-8.
JsonPtr OutputEvent(std::string_view line);
JsonPtr ErrorEvent(std::string_view step, std::string_view message);
JsonPtr DoneEvent(std::string_view step, int exit_code);
JsonPtr TypeOnlyEvent(std::string_view type);  // "rollback_complete", "closed"
JsonPtr AdminCredentialsEvent(std::string_view password);
JsonPtr AdminCredentialsOnTerminalEvent();
JsonPtr AdminCredentialsDryRunEvent();
// {"type":"progress","step":s,"phase":"download"|"install","done":n|null,"total":N|null,
//  "percent":p|null,"item":"..."|null}
JsonPtr ProgressEvent(std::string_view step, const PackageProgress& progress);
// {"type":"step_time","step":s,"running":b,"seconds":x}, x to one decimal
JsonPtr StepTimeEvent(std::string_view step, bool running, double seconds);
// {"type":"output_skipped","step":s,"count":n}
JsonPtr OutputSkippedEvent(std::string_view step, std::uint64_t count);
// {"type":"run_log","path":"..."|null}
JsonPtr RunLogEvent(const std::optional<std::string>& path);
// {"type":"server_stopped","reason":"closed"} without a signal, else
// {"type":"server_stopped","reason":"signal","signal":"SIGTERM","lines":[...]}
JsonPtr ServerStoppedEvent(int signal, const std::vector<std::string>& lines);

// What the state event reports, field by field in event order.
struct StateReport {
  std::string distro;
  std::string version;
  std::string package_manager;
  std::string pretty_name;
  std::string arch;
  std::string codename;
  std::string hostname;
  std::vector<std::string> completed;
  bool finished = false;
  std::string setup_version;
  bool peer_is_loopback = false;
  bool dry_run = false;
  bool subscription_credentials_in_browser = false;
  bool subscription_credentials_on_terminal = false;
  bool platform_supported = false;
  bool package_manager_supported = false;
  std::string package_manager_error;
  std::string repo_os_path;
  std::vector<std::string> known_repo_os_paths;
  std::vector<std::string> suggested_repo_os_paths;
  bool tape_support = true;
  bool allow_tape_repositories = false;
  std::optional<std::string> existing_setup_refusal;  // sent only where there is one
  // What keeps a distribution it recognised from being supported (no VERSION_ID); sent only
  // where there is one.
  std::optional<std::string> platform_missing_version;
};

JsonPtr StateEvent(const StateReport& report);

}  // namespace norvex
