#pragma once
// Enabling and starting the Norvex services: the core services, with or without the web
// UI proxy in the same command, and the web UI proxy on its own.

#include "host/package_manager.h"
#include "setup/step_io.h"

namespace norvex {

// systemctl enable --now <core services> [norvex-webui-proxy]; the command's status.
int EnableCoreServices(StepIo& io, PackageManager pm, bool with_webui_proxy = false);

// systemctl enable --now norvex-webui-proxy; the command's status.
int EnableWebUiProxy(StepIo& io);

}  // namespace norvex
