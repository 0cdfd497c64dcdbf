// The release index is read from the network, so a link of any length must be read
// without exhausting the stack: a regular-expression matcher recursing per character
// crashes on a few hundred kilobytes of one link.

#include <gtest/gtest.h>

#include <string>

#include "setup/subscription.h"

namespace norvex {
namespace {

constexpr std::size_t kLongLinkBytes = 4 * 1024 * 1024;

std::string Link(const std::string& target) { return "<a href=\"" + target + "\">x</a>\n"; }

TEST(ReleaseIndexLongLink, ALongReleaseLinkIsReadAndCompared) {
  const std::string long_release = std::string(kLongLinkBytes, '7') + ".1";
  EXPECT_EQ(NewestReleaseFromIndex(Link("25.2/") + Link(long_release + "/")), long_release);
}

TEST(ReleaseIndexLongLink, ALongRunOfDotsAndDigitsThatIsNoReleaseIsSkipped) {
  std::string dotted;
  for (std::size_t i = 0; i < kLongLinkBytes / 2; ++i) dotted += "1.";
  EXPECT_EQ(NewestReleaseFromIndex(Link(dotted + "/") + Link("25.2/")), "25.2");
  EXPECT_EQ(NewestReleaseFromIndex(Link(dotted + "1/") + Link("25.2/")), "25.2");
  EXPECT_EQ(NewestReleaseFromIndex("href=\"" + std::string(kLongLinkBytes, '9')), "");
}

// Comparing a release with itself walks all its components; a walk restarted from the
// front for every component would not finish on this index.
TEST(ReleaseIndexLongLink, AReleaseOfManyComponentsListedTwiceIsFound) {
  std::string many = "1";
  for (std::size_t i = 0; i < kLongLinkBytes / 8; ++i) many += ".1";
  EXPECT_EQ(NewestReleaseFromIndex(Link(many + "/") + Link("1.0/") + Link(many + "/")), many);
}

}  // namespace
}  // namespace norvex
