#include "setup/service_check.h"

#include "session/events.h"
#include "session/session_context.h"
#include "setup/catalog.h"
#include "setup/service_manager.h"
#include "terminal/terminal_stages.h"
#include "setup/web_server.h"
#include "session/web_steps.h"
#include "terminal/terminal_run.h"

namespace norvex {

std::vector<std::string> CheckedServiceNames(PackageManager pm, bool with_webui) {
  std::vector<std::string> services = CoreServiceNames(pm);
  if (with_webui) {
    services.emplace_back(kWebUiProxyUnit);
    services.push_back(WebServerServiceName(pm));
  }
  return services;
}

int SmokeTest(WsCodec& codec, const SessionContext& ctx) {
  const PackageManager pm = SessionOsInfo(ctx).package_manager;
  // One command per service, so the first inactive one is the one reported.
  for (const std::string& service : CheckedServiceNames(pm, true)) {
    if (web::Run(IsActiveCommand(service), codec, ctx, {}) != 0) return 1;
  }
  SendOutput(codec, kServicesActiveMessage, {});
  return 0;
}

bool TerminalServiceCheck(SetupContext& setup, PackageManager pm, bool with_webui) {
  for (const std::string& service : CheckedServiceNames(pm, with_webui)) {
    if (!terminal::Run(IsActiveCommand(service), setup, {})) return false;
  }
  return true;
}

}  // namespace norvex
