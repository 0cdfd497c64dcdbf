#pragma once
// The Norvex repository helper: a shell script published per repository OS path that
// writes the repository definitions. It is downloaded into a private temporary file, run
// with bash and removed; the package metadata is refreshed afterwards.

#include <cstddef>
#include <chrono>
#include <string>
#include <string_view>

#include "exec/setup_command.h"
#include "exec/setup_context.h"
#include "setup/package_tools.h"

namespace norvex {

// Repository locations, fixed at build time.
inline constexpr std::string_view kCommunityRepositoryBaseUrl = "https://download.norvex.org/current";
inline constexpr std::string_view kSubscriptionRepositoryBaseUrl =
    "https://subscription.norvex.com/norvex/release/";

inline constexpr std::string_view kCommunityRepository = "community";
inline constexpr std::string_view kSubscriptionRepository = "subscription";
inline constexpr std::string_view kHelperFileName = "add_norvex_repositories.sh";
inline constexpr std::string_view kRepositoryScriptPrefix = "norvex-setup-repository";
inline constexpr std::string_view kDryRunHelperPath = "norvex-setup-repository.sh";
// Longer override URLs are refused: the regular expression engine recurses per character.
inline constexpr std::size_t kMaxOverrideUrlLength = 2048;

// The file the helper is downloaded into: "norvex-setup-repository.sh" (nothing created) in
// a dry run, otherwise a private temporary script, removed by Remove() or at scope end.
class TemporaryHelperFile {
 public:
  explicit TemporaryHelperFile(SetupContext& setup);
  TemporaryHelperFile(const TemporaryHelperFile&) = delete;
  TemporaryHelperFile& operator=(const TemporaryHelperFile&) = delete;
  ~TemporaryHelperFile();

  const std::string& path() const { return path_; }
  // Removes the file now; errors of the removal propagate.
  void Remove();

 private:
  SetupContext& setup_;
  std::string path_;
  bool owned_ = false;
};

// curl <common arguments> ["--config" "-"] <helper URL>. The community URL is
// <community base>/<path>/add_norvex_repositories.sh, the subscription URL
// <subscription base><release>/<path>/add_norvex_repositories.sh.
// Throws std::invalid_argument "Select a supported Norvex repository." for another kind.
SetupCommand HelperDownloadCommand(const std::string& repo_os_path, std::string_view repository,
                                   bool pass_credentials, const std::string& release);

// Inserts "--output" <path> before the last argument (the URL).
void InsertOutputFile(SetupCommand& download, const std::string& path);

// How long the repository helper may run (a download inside it can stall without a time
// limit of its own) before it is stopped and fails.
inline constexpr std::chrono::seconds kHelperTimeLimit{300};

// bash <path>, named "Norvex repository helper", stopped after kHelperTimeLimit.
SetupCommand HelperRunCommand(const std::string& path);

std::string HelperDownloadFailureMessage(const std::string& repo_os_path, bool credentials_passed);

bool IsValidOverrideRepoUrl(std::string_view url);

// Replaces every line beginning with "URL=" by URL='<url>'; every line ends in "\n".
// Throws std::invalid_argument "Invalid custom repository URL" for a bad URL and
// std::runtime_error "Repository helper has no URL assignment; cannot use the override repository URL".
std::string RewriteHelperUrl(std::string_view script, std::string_view url);

}  // namespace norvex
