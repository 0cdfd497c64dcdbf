// Access to the Norvex Subscription repository: curl arguments and credential
// configuration, where the web wizard's credentials come from, and the newest release.

#include "setup/subscription.h"

#include <algorithm>
#include <stdexcept>

#include "exec/escaping.h"
#include "setup/repository.h"

namespace norvex {
namespace {

constexpr const char* kCredentialsForbiddenBytes =
    "Subscription credentials must not contain line breaks or NUL bytes.";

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
  return "user = \"" + CurlConfigEscaped(login + ":" + password) + "\"\n";
}

std::string NewestReleaseFromIndex(std::string_view index) {
  std::string best;
  for (const std::string_view candidate : ReleaseLinks(index)) {
    if (!IsDottedDecimal(candidate)) continue;
    if (best.empty() || IsNewerVersion(candidate, best)) best = std::string(candidate);
  }
  return best;
}

}  // namespace norvex
