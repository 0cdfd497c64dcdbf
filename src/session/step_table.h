#pragma once
// The six web steps by name, and their handlers: thin adapters of the setup operations.
// Each handler reports progress only through output events (the admin handler also sends
// admin_credentials), returns 0 or a non-zero exit code, and throws a standard exception
// carrying the user-facing message on refusal.

#include <jansson.h>

#include <string>

#include "session/session_context.h"

namespace norvex {

class WsCodec;

// Runs the handler of one of the six steps and returns its exit code (0 success).
// Throws std::invalid_argument "Unknown setup step." for any other name.
int RunStep(WsCodec& codec, const std::string& step, json_t* request, const SessionContext& ctx);

bool IsSetupStep(const std::string& step);

int ConfigureRepository(WsCodec& codec, json_t* request, const SessionContext& ctx);  // "repository"
int InstallPackages(WsCodec& codec, json_t* request, const SessionContext& ctx);      // "packages"
int InitializeCatalog(WsCodec& codec, const SessionContext& ctx);                     // "catalog"
int CreateAdmin(WsCodec& codec, const SessionContext& ctx);                           // "admin"
int ProxyStep(WsCodec& codec, const SessionContext& ctx);                             // "proxy"
int SmokeTest(WsCodec& codec, const SessionContext& ctx);                             // "smoke_test"

}  // namespace norvex
