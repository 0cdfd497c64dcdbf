// The terminal flow's package stage.

#include "terminal/terminal_package_stage.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "setup/package_tools.h"
#include "setup/packages.h"
#include "setup/service_manager.h"
#include "terminal/terminal_run.h"

namespace norvex {
namespace {

bool RefreshMetadata(SetupContext& setup, PackageManager pm) {
  const std::optional<SetupCommand> refresh = RefreshMetadataCommand(pm);
  if (!refresh) return true;
  std::cout << "Refreshing package metadata.\n";
  return terminal::Run(*refresh, setup, {});
}

// apt installs and starts PostgreSQL ahead of the Norvex packages; the list that remains.
std::optional<std::vector<std::string>> PreparePackageList(SetupContext& setup, PackageManager pm) {
  if (pm != PackageManager::Apt) return FixedPackageSet(pm);
  std::cout << "Installing PostgreSQL package.\n";
  if (!terminal::Run(InstallCommand(pm, {"postgresql"}), setup, {})) return std::nullopt;
  if (!terminal::Run(EnableAndStartCommand({std::string(kPostgresqlUnit)}), setup, {})) {
    return std::nullopt;
  }
  return PackageSetWithoutPostgresql(pm);
}

}  // namespace

bool TerminalPackageStage(SetupContext& setup, const OsInfo& os, TerminalChoices& choices) {
  const PackageManager pm = os.package_manager;
  if (!RefreshMetadata(setup, pm)) return false;

  std::optional<std::vector<std::string>> packages = PreparePackageList(setup, pm);
  if (!packages) return false;

  if (PrepareTapeSupport(setup, os, choices.tape, terminal::PrintOutputLine) != 0) return false;
  if (!choices.tape.tape_support) RemovePackage(*packages, kTapePackage);
  if (!choices.install_webui) RemoveWebUiPackages(*packages);
  packages->insert(packages->end(), choices.extra_packages.begin(), choices.extra_packages.end());

  if (!terminal::Run(InstallCommand(pm, *packages), setup, {})) {
    std::cout.flush();
    std::cerr << "Package installation failed.\n";
    return false;
  }
  return true;
}

}  // namespace norvex
