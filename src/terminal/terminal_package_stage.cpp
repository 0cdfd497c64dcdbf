// The terminal flow's package stage.

#include "terminal/terminal_package_stage.h"

#include <iostream>
#include <optional>
#include <string_view>

#include "setup/package_tools.h"
#include "setup/packages.h"
#include "terminal/terminal_run.h"

namespace norvex {
namespace {

bool RefreshMetadata(SetupContext& setup, PackageManager pm) {
  const std::optional<SetupCommand> refresh = RefreshMetadataCommand(pm);
  if (!refresh) return true;
  std::cout << "Refreshing package metadata.\n";
  return terminal::Run(*refresh, setup, {});
}

PackageInstallHooks TerminalInstallHooks(SetupContext& setup) {
  PackageInstallHooks hooks;
  hooks.run = [&setup](const SetupCommand& command) {
    return terminal::Run(command, setup, {}) ? 0 : 1;
  };
  hooks.announce = [](std::string_view line) { std::cout << line << "\n"; };
  hooks.tape_output = terminal::PrintOutputLine;
  hooks.announce_fixed_set = false;
  hooks.install_failed = [] { terminal::PrintError("Package installation failed.\n"); };
  return hooks;
}

}  // namespace

bool TerminalPackageStage(SetupContext& setup, const OsInfo& os, TerminalChoices& choices) {
  if (!RefreshMetadata(setup, os.package_manager)) return false;

  PackageInstallChoices install{choices.tape, choices.install_webui, choices.extra_packages};
  const int status = RunPackageInstallation(setup, os, install, TerminalInstallHooks(setup));
  choices.tape = install.tape;
  return status == 0;
}

}  // namespace norvex
