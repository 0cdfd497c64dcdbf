#include "setup/web_server_operation.h"

#include <string>
#include <vector>

#include "setup/web_server.h"

namespace norvex {

int SetUpWebServer(StepIo& io, PackageManager pm, WebServerOrder order) {
  const std::vector<SetupCommand> tls = WebServerSslCommands(pm);
  if (order == WebServerOrder::WebStep) {
    if (!io.setup().IsDryRun()) {
      const std::vector<std::string> missing = io.setup().MissingPostInstallTools(pm);
      if (!missing.empty()) {
        io.Say(MissingPostInstallToolsMessage(missing));
        return 1;
      }
    }
    if (io.Run(EnableWebUiProxyCommand()) != 0) return 1;
  }
  for (const SetupCommand& command : tls) {
    if (io.Run(command) != 0) return 1;
  }
  if (io.Run(SelinuxNetworkCommand()) != 0) return 1;
  if (io.Run(EnableWebServerCommand(pm)) != 0) return 1;
  if (tls.empty()) return 0;
  return io.Run(RestartWebServerCommand(pm));
}

}  // namespace norvex
