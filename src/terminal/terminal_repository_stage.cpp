// The terminal flow's repository stage.

#include "terminal/terminal_repository_stage.h"

#include <iostream>
#include <optional>
#include <stdexcept>

#include "setup/repository.h"
#include "terminal/override_repository.h"
#include "terminal/terminal_release.h"
#include "terminal/terminal_run.h"

namespace norvex {
namespace {

// Downloads the helper into file, runs it and removes the file; false when the flow stops.
bool DownloadAndRunHelper(SetupContext& setup, const TerminalChoices& choices,
                          TemporaryHelperFile& file) {
  const std::vector<std::string> redactions = choices.Redactions();
  std::string release;
  if (choices.IsSubscription()) {
    try {
      release = DiscoverTerminalSubscriptionRelease(setup, choices.credential_config, redactions);
    } catch (const std::runtime_error& error) {
      terminal::PrintError(std::string(error.what()) + "\n");
      file.Remove();
      return false;
    }
  }

  std::cout << "Downloading the Norvex repository helper for " << choices.repo_os_path << ".\n";
  SetupCommand download = HelperDownloadCommand(choices.repo_os_path, choices.repository,
                                                choices.IsSubscription(), release);
  InsertOutputFile(download, file.path());
  const bool downloaded =
      choices.IsSubscription()
          ? terminal::RunWithInput(download, choices.credential_config, setup, redactions)
          : terminal::Run(download, setup, {});
  if (!downloaded) {
    file.Remove();
    terminal::PrintError(
        HelperDownloadFailureMessage(choices.repo_os_path, choices.IsSubscription()) + "\n");
    return false;
  }
  const bool configured = terminal::Run(HelperRunCommand(file.path()), setup, redactions);
  file.Remove();
  return configured;
}

}  // namespace

bool TerminalRepositoryStage(SetupContext& setup, const TerminalChoices& choices) {
  if (!choices.override_url.empty()) return RunOverrideRepository(setup, choices.override_url);

  std::optional<TemporaryHelperFile> file;
  try {
    file.emplace(setup);
  } catch (const std::runtime_error& error) {
    terminal::PrintError(std::string("Unable to create a private repository setup file.\n") +
                         error.what() + "\n");
    return false;
  }
  return DownloadAndRunHelper(setup, choices, *file);
}

}  // namespace norvex
