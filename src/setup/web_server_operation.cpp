#include "setup/web_server_operation.h"

#include <vector>

#include "setup/web_server.h"

namespace norvex {

int SetUpWebServer(StepIo& io, PackageManager pm) {
  const std::vector<SetupCommand> tls = WebServerSslCommands(pm);
  for (const SetupCommand& command : tls) {
    if (io.Run(command) != 0) return 1;
  }
  if (io.Run(SelinuxNetworkCommand()) != 0) return 1;
  if (io.Run(EnableWebServerCommand(pm)) != 0) return 1;
  if (tls.empty()) return 0;
  return io.Run(RestartWebServerCommand(pm));
}

}  // namespace norvex
