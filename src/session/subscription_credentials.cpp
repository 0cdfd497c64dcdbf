#include "session/subscription_credentials.h"

#include <stdexcept>
#include <utility>

#include "session/events.h"
#include "session/protocol.h"
#include "session/remote_terminal.h"
#include "session/session_step_io.h"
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

SubscriptionCredentials GatherSubscriptionCredentials(WsCodec& codec, json_t* request,
                                                      const SessionContext& ctx) {
  const std::string login = RequestText(request, "repository_login");
  const std::string password = RequestText(request, "repository_password");
  if (!ctx.peer_is_loopback && (!login.empty() || !password.empty())) {
    throw std::runtime_error(kRemoteBrowserSentCredentials);
  }
  SubscriptionCredentials credentials;
  if (ctx.setup.IsDryRun()) {
    if (!ctx.peer_is_loopback) SendOutput(codec, kDryRunRemoteCredentialsNotice, {});
    return credentials;
  }
  if (ctx.peer_is_loopback) {
    if (login.empty() || password.empty()) {
      throw std::runtime_error("Subscription credentials are required.");
    }
    credentials.login = login;
    credentials.password = password;
  } else {
    SendOutput(codec, kTerminalPromptNotice, {});
    TerminalCredentials typed = PromptCredentialsOnTerminal([&ctx] { return ServerStopping(ctx); });
    credentials.login = std::move(typed.login);
    credentials.password = std::move(typed.password);
  }
  credentials.config = CurlCredentialConfig(credentials.login, credentials.password);
  return credentials;
}

std::vector<std::string> CollectRedactions(json_t* request, const std::vector<std::string>& extra) {
  std::vector<std::string> secrets = extra;
  for (const char* key : {"repository_login", "repository_password"}) {
    std::string value = RequestText(request, key);
    if (!value.empty()) secrets.push_back(std::move(value));
  }
  for (std::string& known : KnownSessionSecrets()) secrets.push_back(std::move(known));
  return secrets;
}

}  // namespace norvex
