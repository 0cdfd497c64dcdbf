/*
 * Turns a "run" request into a StepRequest. The step's name is looked up first, in a table that
 * serves both directions, and then only that step's own options are read. A refusal leaves
 * ParseStepRequest as a StepRequestError, so the caller still has the step text to answer with.
 */
#include "session/step_request.h"

#include <array>
#include <string>
#include <utility>

#include "session/protocol.h"

namespace norvex {
namespace {

struct StepNameEntry {
  WebStep step;
  std::string_view name;
};

// A new step needs an entry here and a larger array size; without the entry StepName gives an
// empty name and FindWebStep does not find it.
constexpr std::array<StepNameEntry, 6> kStepNames{{
    {WebStep::Repository, "repository"},
    {WebStep::Packages, "packages"},
    {WebStep::Catalog, "catalog"},
    {WebStep::Admin, "admin"},
    {WebStep::Proxy, "proxy"},
    {WebStep::SmokeTest, "smoke_test"},
}};

// A null request, or one that is not an object, counts as lacking the key. An explicit JSON null
// is a present value, so it is refused.
bool ReadOptionalBoolean(json_t* request, const char* key, bool absent_value) {
  json_t* value = request != nullptr ? json_object_get(request, key) : nullptr;
  if (value == nullptr) return absent_value;
  if (!json_is_boolean(value)) throw std::invalid_argument(std::string(key) + " must be a boolean.");
  return json_is_true(value);
}

// The values are matched to the fields by position, so this order must follow the declaration of
// RepositoryRequest.
RepositoryRequest ReadRepositoryRequest(json_t* request) {
  return RepositoryRequest{RequestText(request, "distro"),
                           RequestText(request, "version"),
                           RequestText(request, "repository"),
                           RequestText(request, "repo_os_path"),
                           RequestText(request, "repository_login"),
                           RequestText(request, "repository_password")};
}

}  // namespace

std::string_view StepName(WebStep step) {
  for (const StepNameEntry& entry : kStepNames) {
    if (entry.step == step) return entry.name;
  }
  return {};
}

std::optional<WebStep> FindWebStep(std::string_view name) {
  for (const StepNameEntry& entry : kStepNames) {
    if (entry.name == name) return entry.step;
  }
  return std::nullopt;
}

TapeSupportOptions ParseTapeOptions(json_t* request) {
  TapeSupportOptions options;
  options.tape_support = ReadOptionalBoolean(request, "tape_support", true);
  options.allow_tape_repositories = ReadOptionalBoolean(request, "allow_tape_repositories", false);
  // Consent alone passes, because an absent "tape_support" reads as true; consent with
  // "tape_support" false is refused.
  if (options.allow_tape_repositories && !options.tape_support) {
    throw std::invalid_argument("Repository consent requires tape support.");
  }
  return options;
}

StepRequest ParseStepRequest(json_t* request) {
  std::string step_text = RequestText(request, "step");
  const std::optional<WebStep> step = FindWebStep(step_text);
  if (!step) throw StepRequestError(std::move(step_text), kUnknownSetupStep);
  StepRequest parsed;
  parsed.step = *step;
  if (*step == WebStep::Repository) parsed.repository = ReadRepositoryRequest(request);
  if (*step == WebStep::Packages) {
    try {
      parsed.tape = ParseTapeOptions(request);
    } catch (const std::invalid_argument& refusal) {
      // Wrapped again because the plain exception does not carry the step text.
      throw StepRequestError(std::move(step_text), refusal.what());
    }
  }
  return parsed;
}

}  // namespace norvex
