// The web step handlers over the setup operations, each on the session's StepIo.

#include "session/web_steps.h"

#include "session/session_step_io.h"
#include "session/tape_request.h"
#include "setup/catalog_operation.h"
#include "setup/packages.h"
#include "setup/service_check.h"
#include "setup/web_server_operation.h"

namespace norvex {

// The request is parsed before the step io exists, so invalid tape options throw before any
// installation work starts. The hooks are built over io, which is declared first and therefore
// outlives them.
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
  // Any non-zero result of the check becomes exit code 1, and the success message is said only
  // after a zero result.
  if (CheckServices(io, SessionOsInfo(ctx).package_manager, true) != 0) return 1;
  // Reached only when the check passed, so the message can't follow a failed one.
  io.Say(kServicesActiveMessage);
  return 0;
}

}  // namespace norvex
