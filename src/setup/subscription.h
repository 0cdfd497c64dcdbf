#pragma once
// Access to the Norvex Subscription repository: the common curl arguments, the credential
// configuration handed to curl on standard input, where the web wizard takes credentials
// from, the secrets its output is redacted with, and the discovery of the newest release.

#include <jansson.h>

#include <string>
#include <string_view>
#include <vector>

#include "exec/setup_command.h"
#include "session/session_context.h"

namespace norvex {

class WsCodec;

// The release a dry run works with; the index is never fetched then.
inline constexpr std::string_view kDryRunReleasePlaceholder = "newest-release";

// "--fail" "--silent" "--show-error" "--location" "--proto-redir" "=https" "--max-time" "60"
std::vector<std::string> CurlCommonArguments();

// curl <common arguments> ["--config" "-"] <url>; the credentials, where passed, are read
// from standard input.
SetupCommand CurlFetchCommand(bool pass_credentials, std::string url);

// curl <common arguments> ["--config" "-"] <subscription base URL>
SetupCommand ReleaseIndexCommand(bool pass_credentials);

// user = "<login>:<password>"\n with backslashes and double quotes escaped. Throws
// std::invalid_argument for NUL, line-feed or carriage-return bytes.
std::string CurlCredentialConfig(const std::string& login, const std::string& password);

// The newest release linked from the index, or "" when there is none.
std::string NewestReleaseFromIndex(std::string_view index);

struct SubscriptionCredentials {
  std::string login;
  std::string password;
  std::string config;  // CurlCredentialConfig of both; empty in a dry run
};

// The credentials of a "repository" step for the subscription repository.
SubscriptionCredentials GatherSubscriptionCredentials(WsCodec& codec, json_t* request,
                                                      const SessionContext& ctx);

// extra, then the request's login and password, then the session's admin password.
std::vector<std::string> CollectRedactions(json_t* request, const std::vector<std::string>& extra);

// The release to use; "newest-release" in a dry run.
std::string DiscoverSubscriptionRelease(WsCodec& codec, const SessionContext& ctx,
                                        const std::vector<std::string>& secrets,
                                        const std::string& credential_config);

}  // namespace norvex
