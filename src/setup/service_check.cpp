#include "setup/service_check.h"

#include "setup/catalog.h"
#include "setup/service_manager.h"
#include "setup/web_server.h"

namespace norvex {

std::vector<std::string> CheckedServiceNames(PackageManager pm, bool with_webui) {
  std::vector<std::string> services = CoreServiceNames(pm);
  if (with_webui) {
    services.emplace_back(kWebUiProxyUnit);
    services.push_back(WebServerServiceName(pm));
  }
  return services;
}

int CheckServices(StepIo& io, PackageManager pm, bool with_webui) {
  // One command per service, so the first inactive one is the one reported.
  for (const std::string& service : CheckedServiceNames(pm, with_webui)) {
    if (io.Run(IsActiveCommand(service)) != 0) return 1;
  }
  return 0;
}

}  // namespace norvex
