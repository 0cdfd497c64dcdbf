// The terminal setup flow shared by the unattended installation and the terminal wizard.

#include "terminal/terminal_setup.h"

#include <cstdlib>
#include <exception>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "exec/interruption.h"
#include "host/os_info.h"
#include "host/package_manager.h"
#include "setup/admin_config.h"
#include "setup/catalog.h"
#include "setup/service_manager.h"
#include "setup/web_server.h"
#include "terminal/terminal_stages.h"
#include "terminal/logo.h"
#include "terminal/terminal_choices.h"
#include "terminal/terminal_package_stage.h"
#include "terminal/terminal_repository_stage.h"
#include "terminal/terminal_run.h"

namespace norvex {
namespace {

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void PrintLogoAndBanner(std::ostream& out) {
  out << terminal::SelectLogo(EnvironmentText("LC_ALL"), EnvironmentText("LC_CTYPE"),
                                    EnvironmentText("LANG"))
            << "Norvex Setup\n\n";
}

void PrintDetectionLine(std::ostream& out, const OsInfo& os) {
  const std::string manager = PackageManagerName(os.package_manager);
  if (os.pretty_name.empty()) {
    out << "Detected an unknown distribution (" << manager << ")\n";
  } else {
    out << "Detected " << os.pretty_name << " (" << manager << ")\n";
  }
}

bool CheckPostInstallTools(terminal::TerminalStreams streams, const SetupContext& setup,
                           PackageManager pm) {
  const std::vector<std::string> missing = setup.MissingPostInstallTools(pm);
  if (missing.empty()) return true;
  terminal::PrintError(streams, MissingPostInstallToolsMessage(missing) +
                       "\nInstall the missing tool(s) and try again.\n");
  return false;
}

bool EnableServices(terminal::TerminalStreams streams, SetupContext& setup, PackageManager pm,
                    bool with_webui, const std::vector<std::string>& secrets) {
  std::vector<std::string> units = CoreServiceNames(pm);
  if (with_webui) units.emplace_back(kWebUiProxyUnit);
  return terminal::RunOn(streams, EnableAndStartCommand(units), nullptr, setup, secrets);
}

void PrintFinalReport(std::ostream& out, const SetupContext& setup, bool wizard, bool with_webui,
                      const std::string& admin_path, const std::string& password) {
  out << "\nSetup complete.\n";
  if (!with_webui) return;
  out << "WebUI username: admin\n";
  if (setup.IsDryRun()) {
    out << "Dry run only: no WebUI admin password was generated.\n";
  } else if (wizard) {
    out << "Initial WebUI password: " << password << "\n";
  } else {
    out << "The generated admin password is stored in " << admin_path
              << "; it is not printed in unattended logs.\n";
  }
}

// Everything after the packages: catalog, admin configuration, services, web server and
// the service check. The guard removes the admin configuration unless the run completes.
bool ConfigureInstalledSystem(terminal::TerminalStreams streams, SetupContext& setup,
                              PackageManager pm, bool wizard, const TerminalChoices& choices,
                              const std::string& marker_path, const std::string& admin_path) {
  const bool with_webui = choices.install_webui;
  if (!setup.IsDryRun() && with_webui && !CheckPostInstallTools(streams, setup, pm)) return false;

  AdminConfigGuard guard(admin_path, streams.err);
  std::vector<std::string> secrets = choices.Redactions();
  // The wizard's dry run previews no catalog work at all.
  if (!(wizard && setup.IsDryRun()) &&
      !TerminalCatalogStage(setup, pm, marker_path, secrets, streams)) {
    return false;
  }
  std::string password;
  if (with_webui && !TerminalAdminStage(setup, guard, admin_path, password, secrets, streams)) {
    return false;
  }
  if (!password.empty()) secrets.push_back(password);
  if (!EnableServices(streams, setup, pm, with_webui, secrets)) return false;
  if (with_webui && !TerminalWebServerStage(setup, pm, secrets, streams)) return false;
  if (!TerminalServiceCheck(setup, pm, with_webui, secrets, streams)) return false;

  guard.Complete();
  PrintFinalReport(streams.out, setup, wizard, with_webui, admin_path, password);
  return true;
}

}  // namespace

int RunTerminalSetup(SetupContext& setup, const UnattendedOptions* options,
                     const std::string& marker_path, const std::string& admin_path,
                     terminal::TerminalStreams streams, terminal::PromptInput input) {
  const bool wizard = options == nullptr;
  PrintLogoAndBanner(streams.out);

  const OsInfo os = ReadOsInfo();
  if (!IsKnownPackageManager(os.package_manager)) {
    terminal::PrintError(streams, PackageManagerError(os) + "\n");
    return 1;
  }
  PrintDetectionLine(streams.out, os);

  std::optional<TerminalChoices> choices =
      wizard ? AskWizardChoices(setup, os, input, streams)
             : UnattendedChoices(os, *options, streams);
  if (!choices) return 1;
  if (!TerminalRepositoryStage(setup, *choices, streams)) return 1;
  if (!TerminalPackageStage(setup, os, *choices, streams)) return 1;
  if (!ConfigureInstalledSystem(streams, setup, os.package_manager, wizard, *choices, marker_path,
                                admin_path)) {
    return 1;
  }
  return 0;
}

int RunTerminalSetupOfTheProgram(SetupContext& setup, const UnattendedOptions* options) {
  try {
    return RunTerminalSetup(setup, options, kCatalogMarkerPath, DefaultAdminConfigPath());
  } catch (const InterruptedError&) {
    throw;  // not a failure of the setup: the entry point reports the signal
  } catch (const std::exception& error) {
    terminal::PrintError(std::string("Setup failed: ") + error.what() + "\n");
    return 1;
  }
}

}  // namespace norvex
