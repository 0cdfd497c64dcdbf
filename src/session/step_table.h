#pragma once
// The six web steps' handlers: thin adapters of the setup operations, each given its
// request's options already read (StepRequest). Each handler reports progress only through
// output events (the admin handler also sends admin_credentials), returns 0 or a non-zero
// exit code, and throws a standard exception carrying the user-facing message on refusal.

#include "session/session_context.h"
#include "session/step_request.h"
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
