#pragma once
// The web server operation: TLS switched on, SELinux told, the web server enabled and,
// where TLS was switched on, restarted.

#include "host/package_manager.h"
#include "setup/step_io.h"

namespace norvex {

enum class WebServerOrder {
  // The post-install tools checked (real run) and the web UI proxy enabled first.
  WebStep,
  // Both are the flow's own earlier stages.
  TerminalStage,
};

// 0 on success; 1 at the first failing command or missing tool, except the final restart,
// whose status is returned.
int SetUpWebServer(StepIo& io, PackageManager pm, WebServerOrder order);

}  // namespace norvex
