/*
 * A session without a stop request counts as not stopping; the operating-system answer ignores the
 * context.
 */
#include "session/session_context.h"

#include "http/server_stop.h"

namespace norvex {

bool ServerStopping(const SessionContext& ctx) {
  return ctx.server_stop != nullptr && ctx.server_stop->Requested();
}

OsInfo SessionOsInfo(const SessionContext&) { return ReadOsInfo(); }

}  // namespace norvex
