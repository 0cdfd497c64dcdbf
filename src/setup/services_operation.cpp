#include "setup/services_operation.h"

#include <string>
#include <vector>

#include "setup/catalog.h"
#include "setup/service_manager.h"
#include "setup/web_server.h"

namespace norvex {

int EnableCoreServices(StepIo& io, PackageManager pm, bool with_webui_proxy) {
  std::vector<std::string> units = CoreServiceNames(pm);
  if (with_webui_proxy) units.emplace_back(kWebUiProxyUnit);
  return io.Run(EnableAndStartCommand(units));
}

int EnableWebUiProxy(StepIo& io) { return io.Run(EnableWebUiProxyCommand()); }

}  // namespace norvex
