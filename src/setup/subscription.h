#pragma once
// Access to the Norvex Subscription repository: the common curl arguments, the credential
// configuration handed to curl on standard input and the newest release in the release
// index.

#include <string>
#include <string_view>
#include <vector>

#include "exec/setup_command.h"

namespace norvex {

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

}  // namespace norvex
