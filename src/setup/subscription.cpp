// Access to the Norvex Subscription repository: curl arguments and credential
// configuration, where the web wizard's credentials come from, and the newest release.

#include "setup/subscription.h"

#include <algorithm>
#include <stdexcept>

#include "exec/announcement.h"
#include "session/events.h"
#include "session/protocol.h"
#include "session/session_step_io.h"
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

constexpr std::string_view kReleaseLinkStart = "href=\"";
constexpr std::string_view kReleaseLinkEnd = "/\"";

bool IsDottedDecimal(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  if (text.find("..") != std::string_view::npos) return false;
  return text.find_first_not_of("0123456789.") == std::string_view::npos;
}

// Takes the first component between dots off version and returns it without leading
// zeros; "" stands for 0, also once version is used up.
std::string_view TakeVersionComponent(std::string_view& version) {
  const std::size_t dot = version.find('.');
  const std::string_view component = version.substr(0, dot);
  version.remove_prefix(dot == std::string_view::npos ? version.size() : dot + 1);
  const std::size_t significant = component.find_first_not_of('0');
  return significant == std::string_view::npos ? std::string_view{} : component.substr(significant);
}

// Compares component by component in one pass, so long versions cost linear time.
bool IsNewerVersion(std::string_view candidate, std::string_view best) {
  while (!candidate.empty() || !best.empty()) {
    const std::string_view a = TakeVersionComponent(candidate);
    const std::string_view b = TakeVersionComponent(best);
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

// Every link of the form href="<digits and dots>/" in the index, whatever its length. Scanned
// by hand: std::regex recurses once per character and overflows the stack on a long link.
std::vector<std::string_view> ReleaseLinks(std::string_view index) {
  std::vector<std::string_view> links;
  std::size_t start = index.find(kReleaseLinkStart);
  while (start != std::string_view::npos) {
    const std::size_t first = start + kReleaseLinkStart.size();
    std::size_t last = index.find_first_not_of("0123456789.", first);
    if (last == std::string_view::npos) last = index.size();
    if (index.substr(last, kReleaseLinkEnd.size()) == kReleaseLinkEnd) {
      links.push_back(index.substr(first, last - first));
    }
    start = index.find(kReleaseLinkStart, last);
  }
  return links;
}

}  // namespace

std::vector<std::string> CurlCommonArguments() {
  return {"--fail", "--silent", "--show-error", "--location",
          "--proto-redir", "=https", "--max-time", "60"};
}

SetupCommand CurlFetchCommand(bool pass_credentials, std::string url) {
  std::vector<std::string> args = CurlCommonArguments();
  if (pass_credentials) {
    args.emplace_back("--config");
    args.emplace_back("-");
  }
  args.push_back(std::move(url));
  return CurlCommand(std::move(args));
}

SetupCommand ReleaseIndexCommand(bool pass_credentials) {
  return CurlFetchCommand(pass_credentials, std::string(kSubscriptionRepositoryBaseUrl));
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
  std::string best;
  for (const std::string_view candidate : ReleaseLinks(index)) {
    if (!IsDottedDecimal(candidate)) continue;
    if (best.empty() || IsNewerVersion(candidate, best)) best = std::string(candidate);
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

std::string DiscoverSubscriptionRelease(WsCodec& codec, const SessionContext& ctx,
                                        const std::vector<std::string>& secrets,
                                        const std::string& credential_config) {
  std::string index;
  const auto collect = [&index](std::string_view line, std::string_view) {
    index.append(line);
    index += '\n';
  };
  const auto announce = [&codec, &secrets](const SetupCommand& command, bool dry_run, bool) {
    SendOutput(codec, AnnouncementLine(AnnouncementPolicy::PreviewOrPrompt, command, dry_run),
               secrets);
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
