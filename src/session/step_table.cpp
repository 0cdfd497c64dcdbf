/*
 * Runs a web step by handing it to its handler. The handlers defined here follow one pattern:
 * build a SessionStepIo for the connection, read the operating system afresh, and call the setup
 * operations in a fixed order, ending at the first non-zero status. That status, or a thrown
 * refusal, is how a step fails.
 */
#include "session/step_table.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "session/protocol.h"
#include "session/session_step_io.h"
#include "session/step_request.h"
#include "setup/catalog_operation.h"
#include "setup/packages.h"
#include "setup/service_check.h"
#include "setup/services_operation.h"
#include "setup/web_server.h"
#include "setup/web_server_operation.h"

namespace norvex {
namespace {

constexpr const char* kInstallingFixedSet = "Installing the fixed Norvex package set.";
constexpr const char* kCheckingCatalog = "Checking the configured Norvex catalog.";
constexpr const char* kCatalogAvailable = "The configured Norvex catalog is available.";

// In a real run the post-install tools must all be there.
int RequirePostInstallTools(StepIo& io, PackageManager pm) {
  // A dry run passes without looking, so tools that are not installed do not stop the preview.
  if (io.setup().IsDryRun()) return 0;
  const std::vector<std::string> missing = io.setup().MissingPostInstallTools(pm);
  if (missing.empty()) return 0;
  // Missing tools are told as an output line and a status of 1, not as an exception.
  io.Say(MissingPostInstallToolsMessage(missing));
  return 1;
}

}  // namespace

int InstallPackages(WsCodec& codec, const TapeSupportOptions& tape, const SessionContext& ctx) {
  const OsInfo os = SessionOsInfo(ctx);
  PackageInstallChoices choices;
  choices.tape = tape;
  SessionStepIo io(codec, ctx);
  return RunPackageInstallation(io, os, choices, {.before_install = kInstallingFixedSet});
}

int InitializeCatalog(WsCodec& codec, const SessionContext& ctx) {
  SessionStepIo io(codec, ctx);
  const PackageManager pm = SessionOsInfo(ctx).package_manager;
  // The core services are enabled only once the catalog is ready; a failure here leaves them
  // untouched.
  if (const int rc = web::PrepareCatalog(io, pm, ctx.catalog_marker_path); rc != 0) return rc;
  return EnableCoreServices(io, pm);
}

int ProxyStep(WsCodec& codec, const SessionContext& ctx) {
  SessionStepIo io(codec, ctx);
  const PackageManager pm = SessionOsInfo(ctx).package_manager;
  RequireWebServerPackageManager(pm);  // before anything runs
  if (RequirePostInstallTools(io, pm) != 0) return 1;
  // Failures of the tool check and of this call both become 1, while the status of SetUpWebServer
  // is passed on as it is.
  if (EnableWebUiProxy(io) != 0) return 1;
  return SetUpWebServer(io, pm);
}

int SmokeTest(WsCodec& codec, const SessionContext& ctx) {
  SessionStepIo io(codec, ctx);
  // Whatever non-zero status the check gives, the step returns 1, and the success line is said
  // only after it passed.
  if (CheckServices(io, SessionOsInfo(ctx).package_manager, true) != 0) return 1;
  io.Say(kServicesActiveMessage);
  return 0;
}

int RunStep(WsCodec& codec, const StepRequest& request, const SessionContext& ctx) {
  switch (request.step) {
    case WebStep::Repository:
      return ConfigureRepository(codec, request.repository, ctx);
    case WebStep::Packages:
      return InstallPackages(codec, request.tape, ctx);
    case WebStep::Catalog:
      return InitializeCatalog(codec, ctx);
    case WebStep::Admin:
      return CreateAdmin(codec, ctx);
    case WebStep::Proxy:
      return ProxyStep(codec, ctx);
    case WebStep::SmokeTest:
      return SmokeTest(codec, ctx);
  }
  // Reached only by a value outside the enumeration, since each of the six steps returns above.
  throw std::invalid_argument(kUnknownSetupStep);
}

}  // namespace norvex

namespace norvex::web {

int PrepareCatalog(StepIo& io, PackageManager pm, const std::filesystem::path& marker) {
  // The marker decides the whole path. With it, the catalog is only validated, and a failed
  // validation is returned without falling back to creating one.
  if (CatalogMarkerExists(io, marker)) {
    io.Say(kCheckingCatalog);
    if (const int rc = ValidateMarkedCatalog(io, pm); rc != 0) return rc;
    io.Say(kCatalogAvailable);
    return 0;
  }
  // PostgreSQL comes first because the catalog is created in it. While no marker exists, each new
  // attempt starts again from here.
  if (const int rc = PreparePostgresql(io); rc != 0) return rc;
  return CreateOrReuseCatalog(io, pm, marker);
}

}  // namespace norvex::web
