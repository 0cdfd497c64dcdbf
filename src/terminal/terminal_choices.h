#pragma once
// What the terminal flow was told to install: repository, credentials, tape support, web UI
// and extra packages. The unattended installation takes it from the command line, the
// terminal wizard asks for it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/unattended_options.h"
#include "exec/setup_context.h"
#include "host/os_info.h"
#include "setup/repository.h"
#include "setup/tape_support.h"
#include "terminal/prompt.h"
#include "terminal/terminal_run.h"

namespace norvex {

struct TerminalChoices {
  std::string override_url;  // unattended only; replaces the repository location
  std::string repo_os_path;
  std::string repository{kCommunityRepository};
  std::string login;              // subscription, real run only
  std::string password;           // subscription, real run only
  std::string credential_config;  // curl configuration text; empty under --dry
  TapeSupportOptions tape;
  bool install_webui = true;
  std::vector<std::string> extra_packages;

  bool IsSubscription() const { return repository == kSubscriptionRepository; }
  // The login and password, where given: the texts every repository command hides.
  std::vector<std::string> Redactions() const;
};

// The unattended choices; nullopt after the reason was printed on streams.err.
std::optional<TerminalChoices> UnattendedChoices(
    const OsInfo& os, const UnattendedOptions& options,
    terminal::TerminalStreams streams = terminal::StandardStreams());

// Asks the wizard's questions on streams.out with the answers from input; nullopt after the
// reason, if any, was printed on streams.err. Throws for an unreadable list number and for
// forbidden characters in credentials.
std::optional<TerminalChoices> AskWizardChoices(
    const SetupContext& setup, const OsInfo& os,
    terminal::PromptInput input = terminal::StandardInput(),
    terminal::TerminalStreams streams = terminal::StandardStreams());

}  // namespace norvex
