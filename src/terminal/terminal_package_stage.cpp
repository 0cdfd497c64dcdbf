// The terminal flow's package stage.

#include "terminal/terminal_package_stage.h"

#include <optional>
#include <string_view>

#include "setup/package_tools.h"
#include "setup/packages.h"
#include "terminal/terminal_step_io.h"

namespace norvex {
namespace {

bool RefreshMetadata(StepIo& io, PackageManager pm) {
  const std::optional<SetupCommand> refresh = RefreshMetadataCommand(pm);
  if (!refresh) return true;
  io.Say("Refreshing package metadata.");
  return io.Run(*refresh) == 0;
}

}  // namespace

bool TerminalPackageStage(SetupContext& setup, const OsInfo& os, TerminalChoices& choices) {
  TerminalStepIo io(setup, terminal::StandardStreams(), choices.Redactions());
  if (!RefreshMetadata(io, os.package_manager)) return false;

  PackageInstallChoices install{choices.tape, choices.install_webui, choices.extra_packages};
  PackageInstallHooks hooks = InstallHooksOver(io);
  hooks.announce_fixed_set = false;
  hooks.install_failed = [&io] { io.Warn("Package installation failed."); };
  const int status = RunPackageInstallation(setup, os, install, hooks);
  choices.tape = install.tape;
  return status == 0;
}

}  // namespace norvex
