// apt-get update's warning about an index it could not fetch, and the refresh that fails at
// once when that index is the Norvex repository's.

#include "setup/apt_fetch_failures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/recording_step_io.h"
#include "setup/repository_operation.h"

namespace norvex {
namespace {

using ::testing::ElementsAre;
using testing::RecordingStepIo;

// One line of apt output: severity, fixed words, URL, two blanks, then the reason. The reason
// contains blanks, colons and parentheses of its own.
constexpr const char* kRefused =
    "W: Failed to fetch https://download.norvex.org:8443/current/Debian_12/./InRelease  Could not "
    "connect to download.norvex.org:8443 (127.0.0.1). - connect (111: Connection refused)";

// Both the "W:" and the "E:" form count. A line that ends after the URL still gives a result, with
// an empty reason.
TEST(ParseAptFetchFailure, TakesTheUrlAndTheReason) {
  const std::optional<AptFetchFailure> refused = ParseAptFetchFailure(kRefused);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->url, "https://download.norvex.org:8443/current/Debian_12/./InRelease");
  EXPECT_EQ(refused->reason,
            "Could not connect to download.norvex.org:8443 (127.0.0.1). - connect (111: "
            "Connection refused)");
  const std::optional<AptFetchFailure> error =
      ParseAptFetchFailure("E: Failed to fetch http://deb.example/dists/x/InRelease");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->url, "http://deb.example/dists/x/InRelease");
  EXPECT_EQ(error->reason, "");
  // Near misses: a warning with the same severity but other words, apt's own "Err:" progress line,
  // the right prefix without a URL, a successful index and an empty line.
  for (const char* line : {"W: Some index files failed to download. They have been ignored, or "
                           "old ones used instead.",
                           "Err:1 https://download.norvex.org:8443/current/Debian_12 ./ InRelease",
                           "W: Failed to fetch ", "Hit:1 file:/srv ./ InRelease", ""}) {
    EXPECT_FALSE(ParseAptFetchFailure(line)) << line;
  }
}

// A file: URL has no host and gives the empty string, so an index from a local mirror cannot match
// the host of a repository reached over the network.
TEST(UrlHost, IsTheHostWithoutPortOrPath) {
  EXPECT_EQ(UrlHost("https://download.norvex.org:8443/current/x"), "download.norvex.org");
  EXPECT_EQ(UrlHost("https://subscription.norvex.com/norvex/release/"), "subscription.norvex.com");
  EXPECT_EQ(UrlHost("http://deb.example"), "deb.example");
  EXPECT_EQ(UrlHost("file:/srv/mirror"), "");
}

// apt-get update succeeds with a warning; the run stops there, naming the index and the
// reason, only when the index is on the Norvex repository's host.
TEST(RefreshMetadata, FailsAtOnceWhenTheNorvexIndexWasNotFetched) {
  // The repository's base URL. The index in the warning has a longer path, so the two are matched
  // by host, here download.norvex.org.
  const std::string helper = "https://download.norvex.org:8443/current/Debian_12";
  {
    RecordingStepIo io(false);
    // Only the output is scripted and the command itself succeeds, so the status 1 below comes
    // from the parsed warning. The failure is logged after the whole output, and its text is built
    // from the parsed URL and reason.
    io.Output("apt-get update", {"Hit:1 file:/srv ./ InRelease", kRefused,
                                 "W: Some index files failed to download."});
    EXPECT_EQ(RefreshMetadata(io, PackageManager::Apt, helper), 1);
    EXPECT_THAT(io.log(),
                ElementsAre("say Refreshing package metadata.", "run apt-get update",
                            "fail The package index of the Norvex repository could not be fetched "
                            "from https://download.norvex.org:8443/current/Debian_12/./InRelease: "
                            "Could not connect to download.norvex.org:8443 (127.0.0.1). - connect "
                            "(111: Connection refused). Its packages cannot be installed; check "
                            "this host's network access to the repository and run norvex-setup "
                            "again."));
  }
  {
    RecordingStepIo io(false);
    // The same kind of warning for another host: the status stays 0 and no "fail" entry appears.
    io.Output("apt-get update",
              {"W: Failed to fetch http://deb.example/debian/dists/x/InRelease  Temporary failure"});
    EXPECT_EQ(RefreshMetadata(io, PackageManager::Apt, helper), 0);
    EXPECT_THAT(io.log(), ElementsAre("say Refreshing package metadata.", "run apt-get update"));
  }
}

}  // namespace
}  // namespace norvex
