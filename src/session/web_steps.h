#pragma once
// The six web step handlers, thin adapters of the setup operations. Each reports progress
// only through output events (the admin step also sends admin_credentials), returns 0 or a
// non-zero exit code, and throws a standard exception carrying the user-facing message on
// refusal.

#include <jansson.h>

#include "session/session_context.h"

namespace norvex {

class WsCodec;

int ConfigureRepository(WsCodec& codec, json_t* request, const SessionContext& ctx);  // "repository"
int InstallPackages(WsCodec& codec, json_t* request, const SessionContext& ctx);      // "packages"
int InitializeCatalog(WsCodec& codec, const SessionContext& ctx);                     // "catalog"
int CreateAdmin(WsCodec& codec, const SessionContext& ctx);                           // "admin"
int ProxyStep(WsCodec& codec, const SessionContext& ctx);                             // "proxy"
int SmokeTest(WsCodec& codec, const SessionContext& ctx);                             // "smoke_test"

}  // namespace norvex
