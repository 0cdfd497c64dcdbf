// The unattended installation's choices.

#include "terminal/terminal_choices.h"

#include "host/platform.h"
#include "setup/packages.h"
#include "setup/subscription.h"
#include "terminal/terminal_run.h"

namespace norvex {

std::vector<std::string> TerminalChoices::Redactions() const {
  std::vector<std::string> secrets;
  if (!login.empty()) secrets.push_back(login);
  if (!password.empty()) secrets.push_back(password);
  return secrets;
}

std::optional<TerminalChoices> UnattendedChoices(const OsInfo& os, const UnattendedOptions& options,
                                                 terminal::TerminalStreams streams) {
  for (const std::string& name : options.extra_packages) {
    if (!IsValidExtraPackageNameFor(os.package_manager, name)) {
      terminal::PrintError(streams,
                           InvalidExtraPackageNameMessage(os.package_manager, name) + "\n");
      return std::nullopt;
    }
  }
  TerminalChoices choices;
  choices.tape.tape_support = options.install_tape_support;
  choices.tape.allow_tape_repositories = options.allow_tape_repositories;
  choices.install_webui = options.install_webui;
  choices.extra_packages = options.extra_packages;
  if (!options.override_repo_urls.empty()) {
    choices.override_url = options.override_repo_urls.front();
    return choices;
  }
  if (IsRecognisedWithoutVersion(os)) {
    terminal::PrintError(streams, MissingVersionText(os) +
                                      " Provide --override-repo-url including the distribution "
                                      "path.\n");
    return std::nullopt;
  }
  if (!IsSupportedPlatform(os, os.package_manager)) {
    terminal::PrintError(streams, "No automatically supported repository for this platform. Provide "
                         "--override-repo-url including the distribution path.\n");
    return std::nullopt;
  }
  choices.repo_os_path = RepositoryOsPath(os.id, os.version_id);
  if (options.subscription) {
    choices.repository = kSubscriptionRepository;
    choices.login = options.subscription->login;
    choices.password = options.subscription->password;
    choices.credential_config = CurlCredentialConfig(choices.login, choices.password);
  }
  return choices;
}

}  // namespace norvex
