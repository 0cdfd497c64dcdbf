// The terminal flow's repository stage.

#include "terminal/terminal_repository_stage.h"

#include "setup/repository_step.h"
#include "terminal/override_repository.h"
#include "terminal/terminal_step_io.h"

namespace norvex {

bool TerminalRepositoryStage(SetupContext& setup, const TerminalChoices& choices,
                             terminal::TerminalStreams streams) {
  if (!choices.override_url.empty()) {
    return RunOverrideRepository(setup, choices.override_url, streams);
  }
  TerminalStepIo io(setup, streams, choices.Redactions());
  const RepositoryChoice choice{choices.repo_os_path, choices.repository,
                                choices.credential_config};
  return DownloadAndRunHelper(io, choice, RepositoryOrder::TerminalStage) == 0;
}

}  // namespace norvex
