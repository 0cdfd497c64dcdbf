#pragma once
// A "run" request as one typed value, read once where the request arrives: the step, and the
// options of that step's request. Free of sockets: JSON in, value out.

#include <jansson.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "setup/tape_support.h"

namespace norvex {

// The six steps, in the order the browser runs them.
enum class WebStep { Repository, Packages, Catalog, Admin, Proxy, SmokeTest };

// "repository", "packages", "catalog", "admin", "proxy", "smoke_test".
std::string_view StepName(WebStep step);
// The step of that exact name; none for any other text.
std::optional<WebStep> FindWebStep(std::string_view name);

// What a "repository" request asks for; every field empty when absent or not a string.
struct RepositoryRequest {
  std::string distro;
  std::string version;
  std::string repository;
  std::string repo_os_path;
  std::string login;     // "repository_login"
  std::string password;  // "repository_password"
};

struct StepRequest {
  WebStep step = WebStep::Repository;
  RepositoryRequest repository;  // "repository" only
  TapeSupportOptions tape;       // "packages" only
};

// A request the session refuses before it runs anything. step_text is the request's "step"
// as sent (empty when it is not a string), the step of the error event.
class StepRequestError : public std::invalid_argument {
 public:
  StepRequestError(std::string step_text, const std::string& message)
      : std::invalid_argument(message), step_text_(std::move(step_text)) {}
  const std::string& step_text() const { return step_text_; }

 private:
  std::string step_text_;
};

// Throws StepRequestError "Unknown setup step." for an unknown step, and the refusals of
// ParseTapeOptions for a "packages" request.
StepRequest ParseStepRequest(json_t* request);

// Reads "tape_support" and "allow_tape_repositories" (each absent or a JSON boolean).
// Throws std::invalid_argument "<key> must be a boolean." or
// "Repository consent requires tape support."
TapeSupportOptions ParseTapeOptions(json_t* request);

}  // namespace norvex
