// The unattended installation: checks the command-line choices, then runs the terminal flow.

#include "terminal/unattended.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "setup/packages.h"
#include "setup/repository.h"
#include "terminal/terminal_run.h"
#include "terminal/terminal_setup.h"

namespace norvex {
namespace {

bool IsAcceptedOverrideUrl(const std::string& url) {
  return IsValidOverrideRepoUrl(url) && !url.ends_with('/');
}

// The message refusing the options, or nothing when they may be used.
std::optional<std::string> OptionsRefusal(const UnattendedOptions& options) {
  if (options.override_repo_urls.size() > 1) {
    return "Unattended setup accepts at most one --override-repo-url. Repository helpers "
           "overwrite their repository definitions.\n";
  }
  for (const std::string& url : options.override_repo_urls) {
    if (!IsAcceptedOverrideUrl(url)) {
      return "Use an HTTPS --override-repo-url including the distribution path, without "
             "credentials, query parameters or a trailing slash.\n";
    }
  }
  for (const std::string& name : options.extra_packages) {
    if (!IsValidExtraPackageName(name)) {
      return InvalidExtraPackageNameMessage(PackageManager::Unknown, name) + "\n";
    }
  }
  if (options.allow_tape_repositories && !options.install_tape_support) {
    return "Repository consent requires tape support to be enabled.\n";
  }
  return std::nullopt;
}

}  // namespace

int RunUnattendedInstall(SetupContext& setup, UnattendedOptions& options, RunRecord& record,
                         terminal::RunReport* report) {
  if (const std::optional<std::string> refusal = OptionsRefusal(options)) {
    terminal::PrintError(*refusal);
    return 1;
  }
  if (!options.subscription_credentials_file.empty()) {
    try {
      options.subscription = ReadSubscriptionCredentials(options.subscription_credentials_file);
    } catch (const std::runtime_error& error) {
      terminal::PrintError(std::string(error.what()) + "\n");
      return 1;
    }
  }
  return RunTerminalSetupOfTheProgram(setup, &options, record, report);
}

}  // namespace norvex
