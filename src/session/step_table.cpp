#include "session/step_table.h"

#include <array>
#include <stdexcept>
#include <string_view>

#include "session/protocol.h"
#include "session/web_steps.h"

namespace norvex {

namespace {

using StepHandler = int (*)(WsCodec&, json_t* request, const SessionContext&);

struct StepEntry {
  std::string_view name;
  StepHandler handler;
};

// The six steps, in the order the browser runs them.
constexpr std::array<StepEntry, 6> kSteps{{
    {"repository", &ConfigureRepository},
    {"packages", &InstallPackages},
    {"catalog", [](WsCodec& c, json_t*, const SessionContext& x) { return InitializeCatalog(c, x); }},
    {"admin", [](WsCodec& c, json_t*, const SessionContext& x) { return CreateAdmin(c, x); }},
    {"proxy", [](WsCodec& c, json_t*, const SessionContext& x) { return ProxyStep(c, x); }},
    {"smoke_test", [](WsCodec& c, json_t*, const SessionContext& x) { return SmokeTest(c, x); }},
}};

const StepEntry* FindStep(std::string_view name) {
  for (const StepEntry& entry : kSteps) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

bool IsSetupStep(const std::string& step) { return FindStep(step) != nullptr; }

int RunStep(WsCodec& codec, const std::string& step, json_t* request, const SessionContext& ctx) {
  const StepEntry* entry = FindStep(step);
  if (entry == nullptr) throw std::invalid_argument(kUnknownSetupStep);
  return entry->handler(codec, request, ctx);
}

}  // namespace norvex
