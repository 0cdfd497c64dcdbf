// Access to the Norvex Subscription repository: curl arguments and credential
// configuration, where the web wizard's credentials come from, and the newest release.

#include "setup/subscription.h"

#include <algorithm>
#include <regex>
#include <stdexcept>

#include "session/events.h"
#include "session/protocol.h"
#include "session/session_state.h"
#include "setup/remote_terminal.h"
#include "setup/repository.h"

namespace norvex {
namespace {

constexpr const char* kCredentialsForbiddenBytes =
    "Subscription credentials must not contain line breaks or NUL bytes.";
constexpr const char* kRemoteBrowserSentCredentials =
    "Remote browser sessions must not send subscription credentials. They are requested "
    "securely on the norvex-setup terminal.";
constexpr const char* kDryRunRemoteCredentialsNotice =
    "Dry run: subscription credentials would be requested on the norvex-setup terminal, not in "
    "this browser.";
constexpr const char* kTerminalPromptNotice =
    "Subscription credentials are required; prompt is shown on the norvex-setup terminal.";

const std::regex& ReleaseLinkPattern() {
  static const std::regex pattern("href=\"([0-9]+(?:\\.[0-9]+)*)/\"", std::regex::ECMAScript);
  return pattern;
}

bool IsDottedDecimal(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  if (text.find("..") != std::string_view::npos) return false;
  return text.find_first_not_of("0123456789.") == std::string_view::npos;
}

// The index-th component between dots, without leading zeros; "" stands for 0.
std::string_view VersionComponent(std::string_view version, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t dot = version.find('.');
    if (dot == std::string_view::npos) return {};
    version.remove_prefix(dot + 1);
  }
  version = version.substr(0, version.find('.'));
  const std::size_t significant = version.find_first_not_of('0');
  return significant == std::string_view::npos ? std::string_view{} : version.substr(significant);
}

std::size_t ComponentCount(std::string_view version) {
  return static_cast<std::size_t>(std::count(version.begin(), version.end(), '.')) + 1;
}

bool IsNewerVersion(std::string_view candidate, std::string_view best) {
  const std::size_t count = std::max(ComponentCount(candidate), ComponentCount(best));
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view a = VersionComponent(candidate, i);
    const std::string_view b = VersionComponent(best, i);
    if (a.size() != b.size()) return a.size() > b.size();
    if (a != b) return a > b;
  }
  return false;
}

std::string CredentialLineEscaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::vector<std::string> CurlCommonArguments() {
  return {"--fail", "--silent", "--show-error", "--location",
          "--proto-redir", "=https", "--max-time", "60"};
}

SetupCommand ReleaseIndexCommand(bool pass_credentials) {
  std::vector<std::string> args = CurlCommonArguments();
  if (pass_credentials) {
    args.emplace_back("--config");
    args.emplace_back("-");
  }
  args.emplace_back(kSubscriptionRepositoryBaseUrl);
  return CurlCommand(std::move(args));
}

std::string CurlCredentialConfig(const std::string& login, const std::string& password) {
  constexpr std::string_view kForbidden("\0\n\r", 3);
  if (login.find_first_of(kForbidden) != std::string::npos ||
      password.find_first_of(kForbidden) != std::string::npos) {
    throw std::invalid_argument(kCredentialsForbiddenBytes);
  }
  return "user = \"" + CredentialLineEscaped(login + ":" + password) + "\"\n";
}

std::string NewestReleaseFromIndex(std::string_view index) {
  using Iterator = std::regex_iterator<std::string_view::const_iterator>;
  std::string best;
  for (Iterator match(index.begin(), index.end(), ReleaseLinkPattern()), end; match != end;
       ++match) {
    const std::string candidate = (*match)[1].str();
    if (!IsDottedDecimal(candidate)) continue;
    if (best.empty() || IsNewerVersion(candidate, best)) best = candidate;
  }
  return best;
}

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
    TerminalCredentials typed = PromptCredentialsOnTerminal();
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
  LockedSessionState state;
  if (!state->admin_password.empty()) secrets.push_back(state->admin_password);
  return secrets;
}

std::string DiscoverSubscriptionRelease(WsCodec& codec, const SessionContext& ctx,
                                        const std::vector<std::string>& secrets,
                                        const std::string& credential_config) {
  std::string index;
  const auto collect = [&index](std::string_view line, std::string_view) {
    index.append(line);
    index += '\n';
  };
  const auto announce = [&codec, &secrets](const SetupCommand& command, bool dry_run, bool) {
    SendOutput(codec, (dry_run ? "[preview] " : "$ ") + CommandPreview(command), secrets);
  };
  const int status = ctx.setup.RunCommandWithInput(ReleaseIndexCommand(true), credential_config,
                                                   collect, announce);
  if (ctx.setup.IsDryRun()) return std::string(kDryRunReleasePlaceholder);
  if (status != 0) {
    throw std::runtime_error("Unable to retrieve the Norvex Subscription release index.");
  }
  std::string release = NewestReleaseFromIndex(index);
  if (release.empty()) {
    throw std::runtime_error("The Norvex Subscription release index contains no valid release.");
  }
  SendOutput(codec, "Using Norvex Subscription release " + release + ".", secrets);
  return release;
}

}  // namespace norvex
