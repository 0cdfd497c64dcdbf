#include "session/step_table.h"

#include <array>
#include <stdexcept>
#include <string_view>

#include "session/protocol.h"
#include "session/session_step_io.h"
#include "session/tape_request.h"
#include "setup/catalog_operation.h"
#include "setup/packages.h"
#include "setup/service_check.h"
#include "setup/web_server_operation.h"

namespace norvex {

int InstallPackages(WsCodec& codec, json_t* request, const SessionContext& ctx) {
  const OsInfo os = SessionOsInfo(ctx);
  PackageInstallChoices choices;
  choices.tape = ParseTapeOptions(request);
  SessionStepIo io(codec, ctx);
  PackageInstallHooks hooks = InstallHooksOver(io);
  hooks.announce_fixed_set = true;
  return RunPackageInstallation(ctx.setup, os, choices, hooks);
}

int InitializeCatalog(WsCodec& codec, const SessionContext& ctx) {
  SessionStepIo io(codec, ctx);
  return SetUpCatalog(io, SessionOsInfo(ctx).package_manager, ctx.catalog_marker_path,
                      CatalogOrder::WebStep);
}

int ProxyStep(WsCodec& codec, const SessionContext& ctx) {
  SessionStepIo io(codec, ctx);
  return SetUpWebServer(io, SessionOsInfo(ctx).package_manager, WebServerOrder::WebStep);
}

int SmokeTest(WsCodec& codec, const SessionContext& ctx) {
  SessionStepIo io(codec, ctx);
  if (CheckServices(io, SessionOsInfo(ctx).package_manager, true) != 0) return 1;
  io.Say(kServicesActiveMessage);
  return 0;
}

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
