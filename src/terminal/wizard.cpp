// The terminal wizard: asks for the repository, tape support and credentials, then runs
// the terminal setup flow.

#include "terminal/wizard.h"

#include <optional>
#include <string>
#include <string_view>

#include "host/platform.h"
#include "setup/subscription.h"
#include "terminal/terminal_choices.h"
#include "terminal/prompt.h"
#include "terminal/terminal_run.h"
#include "terminal/terminal_setup.h"

namespace norvex {
namespace {

// Any returned answer other than exactly this word counts as a refusal, so "y" declines.
constexpr const char kYes[] = "yes";

// The questions' input and where they and their failures are shown.
struct Dialog {
  terminal::PromptInput input;
  terminal::TerminalStreams streams;

  std::string Ask(const std::string& label, std::string_view default_value) const {
    return terminal::AskLine(input, streams.out, label, default_value);
  }
  std::string AskHidden(const std::string& label) const {
    return terminal::AskSecret(input, streams.out, label);
  }
  bool AskYesNo(const std::string& label, const char* default_answer) const {
    return Ask(label, default_answer) == kYes;
  }
};

// The repository OS path of the host, or the one the user picked; empty when none.
std::string WizardRepositoryOsPath(const OsInfo& os, const Dialog& dialog) {
  // A supported platform is not asked anything: its path follows from the id and version.
  // Otherwise the chooser asks, and its empty result is passed on as the refusal.
  if (IsSupportedPlatform(os, os.package_manager)) return RepositoryOsPath(os.id, os.version_id);
  return AskRepositoryOsPath(os, dialog.input, dialog.streams);
}

void AskTapeChoices(const Dialog& dialog, TapeSupportOptions& tape) {
  tape.tape_support = dialog.AskYesNo("Install tape support? (yes/no)", "yes");
  // The && short-circuits: when tape support is declined the second question is not asked and the
  // permission is false, so repositories are never allowed without tape support.
  tape.allow_tape_repositories =
      tape.tape_support &&
      dialog.AskYesNo("Allow enabling vendor dependency repositories if needed (entitled RHEL "
                      "or registered SUSE PackageHub)? (yes/no)",
                      "no");
}

constexpr const char kCredentialsRequired[] = "Subscription login and password are required.\n";

// false, after the reason, when the credentials are missing.
bool AskSubscriptionCredentials(const SetupContext& setup, const Dialog& dialog,
                                TerminalChoices& choices) {
  // In a dry run the result is true although nothing was asked. The login, password and credential
  // config keep their initial values, so true does not prove that credentials are present.
  if (setup.IsDryRun()) {
    dialog.streams.out << "Dry run: subscription credentials would be requested before the "
                          "repository script download.\n";
    return true;
  }
  choices.login = dialog.Ask("Subscription login", "");
  // An empty login ends the questions here, before the password is asked for.
  if (choices.login.empty()) {
    terminal::PrintError(dialog.streams, kCredentialsRequired);
    return false;
  }
  choices.password = dialog.AskHidden("Subscription password");
  if (choices.password.empty()) {
    terminal::PrintError(dialog.streams, kCredentialsRequired);
    return false;
  }
  // Built last, from a login and a password that are both known to be non-empty.
  choices.credential_config = CurlCredentialConfig(choices.login, choices.password);
  return true;
}

}  // namespace

// The questions run in a fixed order: repository path, tape support, repository kind, credentials.
// The first unusable answer ends them with nullopt after its message, so a caller gets either a
// complete set of choices or none.
std::optional<TerminalChoices> AskWizardChoices(const SetupContext& setup, const OsInfo& os,
                                                terminal::PromptInput input,
                                                terminal::TerminalStreams streams) {
  const Dialog dialog{input, streams};
  TerminalChoices choices;
  choices.repo_os_path = WizardRepositoryOsPath(os, dialog);
  if (choices.repo_os_path.empty()) {
    terminal::PrintError(streams, "No Norvex repository selected.\n");
    return std::nullopt;
  }
  AskTapeChoices(dialog, choices.tape);

  choices.repository =
      dialog.Ask("Repository (community/subscription)", kSubscriptionRepository);
  // The comparison is exact, so any other text, an abbreviation included, is refused and not asked
  // for again.
  if (choices.repository != kCommunityRepository && choices.repository != kSubscriptionRepository) {
    terminal::PrintError(streams, "Choose community or subscription.\n");
    return std::nullopt;
  }
  // Community installations skip the credentials. The callee has already printed the reason for a
  // failure, so none is added here.
  if (choices.IsSubscription() && !AskSubscriptionCredentials(setup, dialog, choices)) {
    return std::nullopt;
  }
  return choices;
}

int RunTerminalWizard(SetupContext& setup, RunRecord& record, terminal::RunReport* report) {
  return RunTerminalSetupOfTheProgram(setup, nullptr, record, report);
}

}  // namespace norvex
