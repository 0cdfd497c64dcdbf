#pragma once
// The web server operation: TLS switched on, SELinux told, the web server enabled and,
// where TLS was switched on, restarted. The post-install tools and the web UI proxy are
// the front-end's own steps before it.

#include "host/package_manager.h"
#include "setup/step_io.h"

namespace norvex {

// 0 on success; 1 at the first failing command, except the final restart, whose status is
// returned.
int SetUpWebServer(StepIo& io, PackageManager pm);

}  // namespace norvex
