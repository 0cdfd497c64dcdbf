// The terminal flow's package stage.

#include "terminal/terminal_package_stage.h"

#include "setup/packages.h"
#include "setup/repository_step.h"
#include "terminal/terminal_step_io.h"

namespace norvex {

bool TerminalPackageStage(SetupContext& setup, const OsInfo& os, TerminalChoices& choices,
                          terminal::TerminalStreams streams) {
  TerminalStepIo io(setup, streams, choices.Redactions());
  if (RefreshMetadata(io, os.package_manager) != 0) return false;

  PackageInstallChoices install{choices.tape, choices.install_webui, choices.extra_packages};
  PackageInstallHooks hooks = InstallHooksOver(io);
  hooks.announce_fixed_set = false;
  hooks.install_failed = [&io] { io.Warn("Package installation failed."); };
  const int status = RunPackageInstallation(setup, os, install, hooks);
  choices.tape = install.tape;
  return status == 0;
}

}  // namespace norvex
