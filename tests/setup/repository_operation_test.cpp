/*
 * Runs the terminal and the web variant of the repository helper installation against a recording
 * front-end and compares what each one asked for, entry by entry. A table gives each case its
 * repository choice, the exit statuses and index lines to play back, and the expected status and
 * log. Script paths change from run to run, so they are replaced by a marker before the
 * comparison. The paths found that way are then checked to be gone from disk.
 */
#include "setup/repository_operation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "setup/recording_step_io.h"
#include "setup/repository.h"
#include "session/step_table.h"
#include "terminal/terminal_setup.h"

namespace norvex {
namespace {

using ::testing::ElementsAreArray;
using norvex::testing::RecordingStepIo;

// Serves both as the name under which a result is set for the index request and as the text of its
// log entry. The log names curl by its URL and leaves out the options.
const std::string kIndex = "curl " + std::string(kSubscriptionRepositoryBaseUrl);
const std::string kCommunityUrl =
    std::string(kCommunityRepositoryBaseUrl) + "/Debian_12/add_norvex_repositories.sh";
// Contains 24.0.2 because that is the newest release in kReleases; the two must change together.
const std::string kSubscriptionUrl =
    std::string(kSubscriptionRepositoryBaseUrl) + "24.0.2/EL_9/add_norvex_repositories.sh";
// The log shows standard input after " <<< ", so the final newline is part of the expected
// entries.
const std::string kConfig = "user = \"alice:pw\"\n";
const std::vector<std::string> kReleases = {"<a href=\"23/\">", "<a href=\"24.0.2/\">"};

// The private file's path, different each run, as "<file>".
std::vector<std::string> WithFileNamed(const std::vector<std::string>& log,
                                       std::vector<std::filesystem::path>& files) {
  // Matches an absolute path with a component that starts with the prefix and a dash, up to the
  // next space, so a file inside such a directory is covered whole.
  static const std::regex kFile("/[^ ]*/" + std::string(kRepositoryScriptPrefix) + "-[^ ]*");
  std::vector<std::string> named;
  for (const std::string& entry : log) {
    std::smatch match;
    // The path is taken from the original entry, before the replacement below removes it.
    if (std::regex_search(entry, match, kFile)) files.emplace_back(match.str());
    named.push_back(std::regex_replace(entry, kFile, "<file>"));
  }
  return named;
}

using HelperSequence = int (*)(StepIo&, const RepositoryChoice&);

// What the operations ask of their front-end, in each front-end's order, for each
// repository and answer; and the private file is gone afterwards.
TEST(RepositoryHelper, EachOrderAsksItsFrontEndForExactlyThisSequence) {
  // The two orders differ in one entry: the web variant announces the installation before it runs
  // bash, and the terminal variant does not.
  const HelperSequence terminal = &terminal::InstallRepositoryHelper;
  const HelperSequence web = &web::InstallRepositoryHelper;
  const std::string downloading = "say Downloading the Norvex repository helper for ";
  const std::string from_community = " from " + kCommunityUrl + ".";
  const std::string from_subscription = " from " + kSubscriptionUrl + ".";
  const std::string index = "say Downloading the Norvex Subscription release index from " +
                            std::string(kSubscriptionRepositoryBaseUrl) + ".";
  const struct {
    const char* name;
    HelperSequence sequence;
    std::string repository;
    std::string repo_os_path;
    // Exit statuses by command, with "curl" plus the URL or plain "bash" as key. Commands not
    // listed succeed.
    std::map<std::string, int> answers;
    std::vector<std::string> index;
    // A failed index request, an index without a release and a failed download give 1, whatever
    // curl returned. The helper's own status is passed on, such as 3.
    int status;
    std::vector<std::string> log;
  } cases[] = {
      {"terminal, community", terminal, "community", "Debian_12", {}, {}, 0,
       {downloading + "Debian_12" + from_community, "run curl " + kCommunityUrl, "run bash <file>"}},
      {"web, community", web, "community", "Debian_12", {}, {}, 0,
       {downloading + "Debian_12" + from_community, "run curl " + kCommunityUrl,
        "say Installing the approved Norvex repository.", "run bash <file>"}},
      {"web, subscription", web, "subscription", "EL_9", {}, kReleases, 0,
       {index, "collect " + kIndex + " <<< " + kConfig,
        "say Using Norvex Subscription release 24.0.2.", downloading + "EL_9" + from_subscription,
        "run curl " + kSubscriptionUrl + " <<< " + kConfig,
        "say Installing the approved Norvex repository.", "run bash <file>"}},
      {"terminal, index not fetched", terminal, "subscription", "EL_9",
       {{kIndex, 22}}, kReleases, 1,
       {index, "collect " + kIndex + " <<< " + kConfig,
        "fail Unable to retrieve the Norvex Subscription release index."}},
      {"web, index without a release", web, "subscription", "EL_9", {},
       {"<a href=\"latest/\">"}, 1,
       {index, "collect " + kIndex + " <<< " + kConfig,
        "fail The Norvex Subscription release index contains no valid release."}},
      {"terminal, download fails", terminal, "community", "Debian_12",
       {{"curl " + kCommunityUrl, 22}}, {}, 1,
       {downloading + "Debian_12" + from_community, "run curl " + kCommunityUrl,
        "fail " + HelperDownloadFailureMessage("Debian_12", false)}},
      {"web, subscription download fails", web, "subscription", "EL_9",
       {{"curl " + kSubscriptionUrl, 22}}, kReleases, 1,
       {index, "collect " + kIndex + " <<< " + kConfig,
        "say Using Norvex Subscription release 24.0.2.", downloading + "EL_9" + from_subscription,
        "run curl " + kSubscriptionUrl + " <<< " + kConfig,
        "fail " + HelperDownloadFailureMessage("EL_9", true)}},
      {"web, helper fails", web, "community", "Debian_12",
       {{"bash", 3}}, {}, 3,
       {downloading + "Debian_12" + from_community, "run curl " + kCommunityUrl,
        "say Installing the approved Norvex repository.", "run bash <file>"}},
  };
  for (const auto& c : cases) {
    RecordingStepIo io(false);
    for (const auto& [name, status] : c.answers) io.Answer(name, status);
    // Set even when the request is answered with 22: that case has valid releases and must still
    // fail, so the exit status decides, not the output.
    io.Output(kIndex, c.index);
    // Only a subscription carries credentials. With an empty configuration the curl entries have
    // no " <<< " part.
    const RepositoryChoice choice{c.repo_os_path, c.repository,
                                  c.repository == "subscription" ? kConfig : ""};
    const int status = c.sequence(io, choice);
    EXPECT_EQ(status, c.status) << c.name;
    std::vector<std::filesystem::path> files;
    EXPECT_THAT(WithFileNamed(io.log(), files), ElementsAreArray(c.log)) << c.name;
    // Paths come from log entries that name the script, such as the one that runs bash, so this
    // also covers a helper that failed.
    for (const std::filesystem::path& file : files) {
      EXPECT_FALSE(std::filesystem::exists(file)) << c.name << ": " << file;
    }
  }
}

}  // namespace
}  // namespace norvex
