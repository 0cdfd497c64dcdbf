// The web step handlers over the setup operations, each on the session's StepIo.

#include "session/web_steps.h"

#include "session/session_step_io.h"
#include "setup/catalog_step.h"

namespace norvex {

int InitializeCatalog(WsCodec& codec, const SessionContext& ctx) {
  SessionStepIo io(codec, ctx);
  return SetUpCatalog(io, SessionOsInfo(ctx).package_manager, ctx.catalog_marker_path,
                      CatalogOrder::WebStep);
}

}  // namespace norvex
