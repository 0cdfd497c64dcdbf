#pragma once
// The final check that the services the installation depends on are active.

#include <string>
#include <vector>

#include "host/package_manager.h"
#include "setup/step_io.h"

namespace norvex {

inline constexpr const char* kServicesActiveMessage = "Required Norvex services are active.";

// The core services, then (with the web UI) the proxy and the web server, in check order.
std::vector<std::string> CheckedServiceNames(PackageManager pm, bool with_webui);

// Each checked service active: 0; else 1 after the first inactive one.
int CheckServices(StepIo& io, PackageManager pm, bool with_webui);

}  // namespace norvex
