#include "setup/repository.h"

#include <regex>
#include <stdexcept>
#include <vector>

#include "setup/subscription.h"

namespace norvex {
namespace {

constexpr std::string_view kUrlAssignment = "URL=";

std::string HelperUrl(std::string_view base, const std::string& repo_os_path) {
  std::string url(base);
  url += '/';
  url += repo_os_path;
  url += '/';
  url += kHelperFileName;
  return url;
}

// The subscription base URL ends in "/", so the release follows it directly.
std::string SubscriptionHelperUrl(const std::string& repo_os_path, const std::string& release) {
  std::string base(kSubscriptionRepositoryBaseUrl);
  base += release;
  return HelperUrl(base, repo_os_path);
}

const std::regex& OverrideUrlPattern() {
  // Accepts exactly what "(/[A-Za-z0-9._~%+/-]+)*/*" after the authority accepts: nothing,
  // or a "/" followed by path characters. That form nests a quantifier over a class that
  // contains "/", so a backtracking engine takes exponential time on a long run of slashes
  // that fails at its end; this one matches in linear time.
  // Function-local statics are initialised once, thread-safely.
  static const std::regex pattern("^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%+/-]*)?$",
                                  std::regex::ECMAScript);
  return pattern;
}

}  // namespace

TemporaryHelperFile::TemporaryHelperFile(SetupContext& setup) : setup_(setup) {
  if (setup_.IsDryRun()) {
    path_ = std::string(kDryRunHelperPath);
    return;
  }
  path_ = setup_.CreateTemporaryScript(std::string(kRepositoryScriptPrefix)).string();
  owned_ = true;
}

TemporaryHelperFile::~TemporaryHelperFile() {
  if (!owned_) return;
  try {
    setup_.RemoveTemporaryScript(path_);
  } catch (...) {
    // Nothing sensible is left to do with a failed removal while unwinding.
  }
}

void TemporaryHelperFile::Remove() {
  if (!owned_) return;
  owned_ = false;
  setup_.RemoveTemporaryScript(path_);
}

SetupCommand HelperDownloadCommand(const std::string& repo_os_path, std::string_view repository,
                                   bool pass_credentials, const std::string& release) {
  if (repository == kCommunityRepository) {
    return CurlFetchCommand(pass_credentials, HelperUrl(kCommunityRepositoryBaseUrl, repo_os_path));
  }
  if (repository == kSubscriptionRepository) {
    return CurlFetchCommand(pass_credentials, SubscriptionHelperUrl(repo_os_path, release));
  }
  throw std::invalid_argument("Select a supported Norvex repository.");
}

void InsertOutputFile(SetupCommand& download, const std::string& path) {
  if (download.args.empty()) throw std::logic_error("Download command has no URL");
  const auto url = download.args.end() - 1;
  download.args.insert(url, {"--output", path});
}

SetupCommand HelperRunCommand(const std::string& path) {
  SetupCommand run = BashCommand({path});
  run.description = "Norvex repository helper";
  run.time_limit = kHelperTimeLimit;
  return run;
}

std::string HelperDownloadFailureMessage(const std::string& repo_os_path, bool credentials_passed) {
  std::string message = "Could not download the Norvex repository helper for \"";
  message += repo_os_path;
  message += "\". Check network connectivity and the repository";
  message += credentials_passed ? " and subscription credentials." : ".";
  return message;
}

bool IsValidOverrideRepoUrl(std::string_view url) {
  if (url.size() > kMaxOverrideUrlLength) return false;
  return std::regex_match(url.begin(), url.end(), OverrideUrlPattern());
}

std::string RewriteHelperUrl(std::string_view script, std::string_view url) {
  if (!IsValidOverrideRepoUrl(url)) throw std::invalid_argument("Invalid custom repository URL");
  std::string result;
  bool replaced = false;
  while (!script.empty()) {
    const std::size_t end = script.find('\n');
    const std::string_view line = script.substr(0, end);
    script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
    if (line.substr(0, kUrlAssignment.size()) == kUrlAssignment) {
      result += "URL='";
      result += url;
      result += "'";
      replaced = true;
    } else {
      result += line;
    }
    result += '\n';
  }
  if (!replaced) {
    throw std::runtime_error("Repository helper has no URL assignment; cannot use the override repository URL");
  }
  return result;
}

}  // namespace norvex
