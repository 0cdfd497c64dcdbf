// The subscription release index: the newest release is one the index links to, and a
// link to a newer release always wins. Input: the index page's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "require.h"
#include "setup/subscription.h"

namespace {

using norvex::fuzz::Require;

bool IsDottedDecimal(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  if (text.find("..") != std::string_view::npos) return false;
  return text.find_first_not_of("0123456789.") == std::string_view::npos;
}

std::string Link(std::string_view release) {
  return "<a href=\"" + std::string(release) + "/\">" + std::string(release) + "/</a>\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view index(reinterpret_cast<const char*>(data), size);
  const std::string newest = norvex::NewestReleaseFromIndex(index);
  if (!newest.empty()) {
    Require(IsDottedDecimal(newest));
    Require(index.find("href=\"" + newest + "/\"") != std::string_view::npos);
  }
  // Appending the same release again, or an older one, changes nothing.
  if (!newest.empty()) {
    Require(norvex::NewestReleaseFromIndex(std::string(index) + Link(newest)) == newest);
    Require(norvex::NewestReleaseFromIndex(std::string(index) + Link("0")) == newest);
  }
  // A release with more integer digits in front than any in the index is the newest.
  const std::string newer = std::string(newest.empty() ? 1 : newest.size() + 1, '9');
  Require(norvex::NewestReleaseFromIndex(Link(newer) + std::string(index)) == newer);
  return 0;
}
