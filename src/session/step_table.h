#pragma once
// The six web steps' handlers: thin adapters of the setup operations, each given its
// request's options already read (StepRequest). Each handler reports progress only through
// output events (the admin handler also sends admin_credentials), returns 0 or a non-zero
// exit code, and throws a standard exception carrying the user-facing message on refusal.

#include <filesystem>
#include <string>

#include "host/package_manager.h"
#include "session/session_context.h"
#include "session/step_request.h"
#include "setup/admin_config.h"
#include "setup/repository_operation.h"
#include "setup/step_io.h"
#include "setup/tape_support.h"

namespace norvex {

class WsCodec;

// Runs the handler of the request's step and returns its exit code (0 success).
int RunStep(WsCodec& codec, const StepRequest& request, const SessionContext& ctx);

// "repository"
int ConfigureRepository(WsCodec& codec, const RepositoryRequest& request, const SessionContext& ctx);
// "packages"
int InstallPackages(WsCodec& codec, const TapeSupportOptions& tape, const SessionContext& ctx);
int InitializeCatalog(WsCodec& codec, const SessionContext& ctx);  // "catalog"
int CreateAdmin(WsCodec& codec, const SessionContext& ctx);        // "admin"
int ProxyStep(WsCodec& codec, const SessionContext& ctx);          // "proxy"
int SmokeTest(WsCodec& codec, const SessionContext& ctx);          // "smoke_test"

}  // namespace norvex

namespace norvex::web {

// The web wizard's own order of the setup operations where it differs from the terminal's.

// A marked catalog (by the marker's file status) only checked, saying so; otherwise
// PostgreSQL prepared, the catalog created or reused and marked. 0, or the failure's status.
int PrepareCatalog(StepIo& io, PackageManager pm, const std::filesystem::path& marker);

// The release looked up, the download announced, the private file made (a failure to make
// it propagates), the helper downloaded, "Installing the approved Norvex repository." and
// the helper run; the file is removed in every case. The helper's status, or the failure's.
int InstallRepositoryHelper(StepIo& io, const RepositoryChoice& choice);

// A real run's admin configuration: published, recorded even when its publishing command
// failed (for the roll-back to find it), then finished. 0, or the failure's status; password
// holds the generated password once it was made.
int PublishAndFinishAdminConfig(StepIo& io, const std::filesystem::path& path,
                                AdminRecord& record, std::string& password);

}  // namespace norvex::web
