// The terminal wizard: asks for the repository, tape support and credentials, then runs
// the terminal setup flow.

#include "terminal/wizard.h"

#include <iostream>
#include <optional>
#include <string>

#include "exec/interruption.h"
#include "host/platform.h"
#include "setup/admin_config.h"
#include "setup/catalog.h"
#include "setup/subscription.h"
#include "terminal/terminal_choices.h"
#include "terminal/prompt.h"
#include "terminal/terminal_run.h"
#include "terminal/terminal_setup.h"

namespace norvex {
namespace {

constexpr const char kYes[] = "yes";

bool AskYesNo(const std::string& label, const char* default_answer) {
  return terminal::PromptLine(label, default_answer) == kYes;
}

// The repository OS path of the host, or the one the user picked; empty when none.
std::string WizardRepositoryOsPath(const OsInfo& os) {
  if (IsSupportedPlatform(os, os.package_manager)) return RepositoryOsPath(os.id, os.version_id);
  return ChooseRepositoryOsPath(os);
}

void AskTapeChoices(TapeSupportOptions& tape) {
  tape.tape_support = AskYesNo("Install tape support? (yes/no)", "yes");
  tape.allow_tape_repositories =
      tape.tape_support &&
      AskYesNo("Allow enabling vendor dependency repositories if needed (entitled RHEL or "
               "registered SUSE PackageHub)? (yes/no)",
               "no");
}

constexpr const char kCredentialsRequired[] = "Subscription login and password are required.\n";

// false, after the reason, when the credentials are missing.
bool AskSubscriptionCredentials(const SetupContext& setup, TerminalChoices& choices) {
  if (setup.IsDryRun()) {
    std::cout << "Dry run: subscription credentials would be requested before the repository "
                 "script download.\n";
    return true;
  }
  choices.login = terminal::PromptLine("Subscription login", "");
  if (choices.login.empty()) {
    terminal::PrintError(kCredentialsRequired);
    return false;
  }
  choices.password = terminal::PromptSecret("Subscription password");
  if (choices.password.empty()) {
    terminal::PrintError(kCredentialsRequired);
    return false;
  }
  choices.credential_config = CurlCredentialConfig(choices.login, choices.password);
  return true;
}

}  // namespace

std::optional<TerminalChoices> AskWizardChoices(const SetupContext& setup, const OsInfo& os) {
  TerminalChoices choices;
  choices.repo_os_path = WizardRepositoryOsPath(os);
  if (choices.repo_os_path.empty()) {
    terminal::PrintError("No Norvex repository selected.\n");
    return std::nullopt;
  }
  AskTapeChoices(choices.tape);

  choices.repository = terminal::PromptLine("Repository (community/subscription)",
                                            std::string(kSubscriptionRepository));
  if (choices.repository != kCommunityRepository && choices.repository != kSubscriptionRepository) {
    terminal::PrintError("Choose community or subscription.\n");
    return std::nullopt;
  }
  if (choices.IsSubscription() && !AskSubscriptionCredentials(setup, choices)) return std::nullopt;
  return choices;
}

int RunTerminalWizard(SetupContext& setup) {
  try {
    return RunTerminalSetup(setup, nullptr, kCatalogMarkerPath, DefaultAdminConfigPath());
  } catch (const InterruptedError&) {
    throw;  // not a failure of the setup: the entry point reports the signal
  } catch (const std::exception& error) {
    terminal::PrintError(std::string("Setup failed: ") + error.what() + "\n");
    return 1;
  }
}

}  // namespace norvex
