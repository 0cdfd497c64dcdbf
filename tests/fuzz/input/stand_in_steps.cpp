// Stand-ins for the six web steps, so the session fuzz target reaches the controller's
// whole dispatch without running setup commands. Each sends one output line built from the
// request (redacted with the request's "secret"), then throws the request's "throw" text
// when it has one, and otherwise returns its integer "exit" (0 when missing). "packages"
// first reads the package choices as the real step does.
#include <jansson.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "session/controller.h"
#include "session/events.h"
#include "session/protocol.h"
#include "session/step_table.h"
#include "session/tape_request.h"
#include "setup/tape_support.h"

namespace norvex {
namespace {

constexpr std::array<std::string_view, 6> kStepNames{"repository", "packages", "catalog",
                                                     "admin",      "proxy",    "smoke_test"};

}  // namespace

bool IsSetupStep(const std::string& step) {
  for (std::string_view name : kStepNames) {
    if (name == step) return true;
  }
  return false;
}

int RunStep(WsCodec& codec, const std::string& step, json_t* request, const SessionContext&) {
  if (!IsSetupStep(step)) throw std::invalid_argument(kUnknownSetupStep);
  if (step == "packages") ParseTapeOptions(request);
  SendOutput(codec, "stand-in " + step + ": " + RequestText(request, "line"),
             {RequestText(request, "secret")});
  const std::string failure = RequestText(request, "throw");
  if (!failure.empty()) throw std::runtime_error(failure);
  json_t* exit_code = json_object_get(request, "exit");
  return json_is_integer(exit_code) ? static_cast<int>(json_integer_value(exit_code)) : 0;
}

}  // namespace norvex
