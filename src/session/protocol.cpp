#include "session/protocol.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "exec/escaping.h"
#include "exec/interruption.h"

namespace norvex {

namespace {

// A text value, or null when the bytes are not valid UTF-8.
json_t* Text(std::string_view text) { return json_stringn(text.data(), text.size()); }

json_t* TextArray(const std::vector<std::string>& texts) {
  json_t* array = json_array();
  for (const std::string& text : texts) {
    if (json_array_append_new(array, Text(text)) != 0) {
      json_decref(array);
      return nullptr;
    }
  }
  return array;
}

// Appends key -> value, taking ownership of value; false when value is null.
bool Append(json_t* object, const char* key, json_t* value) {
  return value != nullptr && json_object_set_new(object, key, value) == 0;
}

// Builds an object from (key, value) pairs in order; null when any value is null.
JsonPtr Object(std::initializer_list<std::pair<const char*, json_t*>> members) {
  JsonPtr object(json_object());
  bool complete = true;
  for (const auto& [key, value] : members) {
    if (!complete) {
      json_decref(value);
    } else if (!Append(object.get(), key, value)) {
      complete = false;
    }
  }
  return complete ? std::move(object) : nullptr;
}

}  // namespace

JsonPtr ParseRequest(std::string_view message) {
  json_error_t error;
  // Length-bounded: a NUL byte inside the message is an error, not the end of the text.
  JsonPtr value(json_loadb(message.data(), message.size(), 0, &error));
  if (!value || !json_is_object(value.get())) return nullptr;
  return value;
}

std::string RequestText(json_t* request, const char* key) {
  json_t* member = json_object_get(request, key);
  if (!json_is_string(member)) return {};
  return std::string(json_string_value(member), json_string_length(member));
}

std::string RenderEvent(const json_t* event) {
  if (event == nullptr) return "{}";
  char* text = json_dumps(event, kJsonRenderFlags);
  if (text == nullptr) return "{}";
  std::string rendered(text);
  free(text);
  return rendered;
}

JsonPtr OutputEvent(std::string_view line) {
  return Object({{"type", Text("output")}, {"line", Text(line)}});
}

JsonPtr ErrorEvent(std::string_view step, std::string_view message) {
  return Object({{"type", Text("error")}, {"step", Text(step)}, {"message", Text(message)}});
}

JsonPtr DoneEvent(std::string_view step, int exit_code) {
  return Object({{"type", Text("done")}, {"step", Text(step)}, {"exit_code", json_integer(exit_code)}});
}

JsonPtr TypeOnlyEvent(std::string_view type) { return Object({{"type", Text(type)}}); }

namespace {

json_t* IntegerOrNull(const std::optional<int>& value) {
  return value ? json_integer(*value) : json_null();
}

}  // namespace

JsonPtr ProgressEvent(std::string_view step, const PackageProgress& progress) {
  return Object({{"type", Text("progress")},
                 {"step", Text(step)},
                 {"phase", Text(ProgressPhaseName(progress.phase))},
                 {"done", IntegerOrNull(progress.done)},
                 {"total", IntegerOrNull(progress.total)},
                 {"percent", IntegerOrNull(progress.percent)},
                 {"item", progress.item.empty() ? json_null() : Text(progress.item)}});
}

JsonPtr StepTimeEvent(std::string_view step, bool running, double seconds) {
  constexpr double kTenths = 10.0;
  const double rounded = static_cast<double>(static_cast<long long>(seconds * kTenths + 0.5)) / kTenths;
  return Object({{"type", Text("step_time")},
                 {"step", Text(step)},
                 {"running", json_boolean(running)},
                 {"seconds", json_real(rounded)}});
}

JsonPtr OutputSkippedEvent(std::string_view step, std::uint64_t count) {
  return Object({{"type", Text("output_skipped")},
                 {"step", Text(step)},
                 {"count", json_integer(static_cast<json_int_t>(count))}});
}

JsonPtr RunLogEvent(const std::optional<std::string>& path) {
  return Object({{"type", Text("run_log")}, {"path", path ? Text(*path) : json_null()}});
}

JsonPtr ServerStoppedEvent(int signal, const std::vector<std::string>& lines) {
  if (signal == 0) return Object({{"type", Text("server_stopped")}, {"reason", Text("closed")}});
  return Object({{"type", Text("server_stopped")},
                 {"reason", Text("signal")},
                 {"signal", Text(SignalName(signal))},
                 {"lines", TextArray(lines)}});
}

JsonPtr AdminCredentialsEvent(std::string_view password) {
  return Object({{"type", Text("admin_credentials")},
                 {"username", Text("admin")},
                 {"password", Text(password)}});
}

JsonPtr AdminCredentialsOnTerminalEvent() {
  return Object({{"type", Text("admin_credentials")},
                 {"username", Text("admin")},
                 {"password_printed_to_terminal", json_true()}});
}

JsonPtr AdminCredentialsDryRunEvent() {
  return Object(
      {{"type", Text("admin_credentials")}, {"username", Text("admin")}, {"dry_run", json_true()}});
}

JsonPtr StateEvent(const StateReport& r) {
  JsonPtr event = Object({
      {"type", Text("state")},
      {"distro", Text(r.distro)},
      {"version", Text(r.version)},
      {"package_manager", Text(r.package_manager)},
      {"pretty_name", Text(r.pretty_name)},
      {"arch", Text(r.arch)},
      {"codename", Text(r.codename)},
      {"hostname", Text(r.hostname)},
      {"completed", TextArray(r.completed)},
      {"finished", json_boolean(r.finished)},
      {"setup_version", Text(r.setup_version)},
      {"peer_is_loopback", json_boolean(r.peer_is_loopback)},
      {"dry_run", json_boolean(r.dry_run)},
      {"subscription_credentials_in_browser", json_boolean(r.subscription_credentials_in_browser)},
      {"subscription_credentials_on_terminal",
       json_boolean(r.subscription_credentials_on_terminal)},
      {"platform_supported", json_boolean(r.platform_supported)},
      {"package_manager_supported", json_boolean(r.package_manager_supported)},
      {"package_manager_error", Text(r.package_manager_error)},
      {"repo_os_path", Text(r.repo_os_path)},
      {"known_repo_os_paths", TextArray(r.known_repo_os_paths)},
      {"suggested_repo_os_paths", TextArray(r.suggested_repo_os_paths)},
      {"tape_support", json_boolean(r.tape_support)},
      {"allow_tape_repositories", json_boolean(r.allow_tape_repositories)},
  });
  if (r.existing_setup_refusal) {
    json_object_set_new(event.get(), "existing_setup_refusal", Text(*r.existing_setup_refusal));
  }
  if (r.platform_missing_version) {
    json_object_set_new(event.get(), "platform_missing_version", Text(*r.platform_missing_version));
  }
  return event;
}

}  // namespace norvex
