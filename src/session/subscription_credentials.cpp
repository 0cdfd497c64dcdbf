/*
 * Chooses the source of the subscription login and password by two facts: whether the browser is
 * on this machine and whether the run is dry. A real local run takes them from the request, a real
 * remote one from the terminal prompt, and a dry run has none. It also puts together the list of
 * secrets for redaction.
 */
#include "session/subscription_credentials.h"

#include <stdexcept>
#include <utility>

#include "session/output_sink.h"
#include "session/remote_terminal.h"
#include "session/wizard_session.h"
#include "setup/subscription.h"

namespace norvex {
namespace {

constexpr const char* kRemoteBrowserSentCredentials =
    "Remote browser sessions must not send subscription credentials. They are requested "
    "securely on the norvex-setup terminal.";
constexpr const char* kDryRunRemoteCredentialsNotice =
    "Dry run: subscription credentials would be requested on the norvex-setup terminal, not in "
    "this browser.";
constexpr const char* kTerminalPromptNotice =
    "Subscription credentials are required; prompt is shown on the norvex-setup terminal.";

}  // namespace

SubscriptionCredentials GatherSubscriptionCredentials(WsCodec& codec,
                                                      const RepositoryRequest& request,
                                                      const SessionContext& ctx) {
  const std::string& login = request.login;
  const std::string& password = request.password;
  OutputSink output(codec, ctx.wizard.History());
  // Tested before the dry run, so a remote request with even one of the two filled in is refused
  // there too.
  if (!ctx.peer_is_loopback && (!login.empty() || !password.empty())) {
    throw std::runtime_error(kRemoteBrowserSentCredentials);
  }
  SubscriptionCredentials credentials;
  if (ctx.setup.IsDryRun()) {
    if (!ctx.peer_is_loopback) output.Send(kDryRunRemoteCredentialsNotice, {});
    // All three fields stay empty, even if a local browser sent values.
    return credentials;
  }
  if (ctx.peer_is_loopback) {
    if (login.empty() || password.empty()) {
      throw std::runtime_error("Subscription credentials are required.");
    }
    credentials.login = login;
    credentials.password = password;
  } else {
    output.Send(kTerminalPromptNotice, {});
    // The callback lets the prompt ask whether the server is stopping.
    TerminalCredentials typed = PromptCredentialsOnTerminal([&ctx] { return ServerStopping(ctx); });
    credentials.login = std::move(typed.login);
    credentials.password = std::move(typed.password);
  }
  credentials.config = CurlCredentialConfig(credentials.login, credentials.password);
  return credentials;
}

std::vector<std::string> CollectRedactions(WizardSession& wizard, const RepositoryRequest& request,
                                           const std::vector<std::string>& extra) {
  std::vector<std::string> secrets = extra;
  for (const std::string* value : {&request.login, &request.password}) {
    // Empty values are left out, as an empty string occurs in every line.
    if (!value->empty()) secrets.push_back(*value);
  }
  // The strings are moved out, which relies on KnownSecrets returning a copy. Duplicates stay in
  // the list.
  for (std::string& known : wizard.KnownSecrets()) secrets.push_back(std::move(known));
  return secrets;
}

}  // namespace norvex
