// The terminal flow's stages over the setup operations, each on a TerminalStepIo.

#include "terminal/terminal_stages.h"

#include "setup/catalog_step.h"
#include "setup/service_check.h"
#include "setup/web_server_step.h"
#include "terminal/terminal_step_io.h"

namespace norvex {

bool TerminalCatalogStage(SetupContext& setup, PackageManager pm,
                          const std::filesystem::path& marker_path,
                          const std::vector<std::string>& secrets,
                          terminal::TerminalStreams streams) {
  TerminalStepIo io(setup, streams, secrets);
  return SetUpCatalog(io, pm, marker_path, CatalogOrder::TerminalStage) == 0;
}

bool TerminalWebServerStage(SetupContext& setup, PackageManager pm,
                            const std::vector<std::string>& secrets,
                            terminal::TerminalStreams streams) {
  TerminalStepIo io(setup, streams, secrets);
  return SetUpWebServer(io, pm, WebServerOrder::TerminalStage) == 0;
}

bool TerminalServiceCheck(SetupContext& setup, PackageManager pm, bool with_webui,
                          const std::vector<std::string>& secrets,
                          terminal::TerminalStreams streams) {
  TerminalStepIo io(setup, streams, secrets);
  return CheckServices(io, pm, with_webui) == 0;
}

}  // namespace norvex
