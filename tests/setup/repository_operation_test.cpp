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
#include "terminal/terminal_setup.h"

namespace norvex {
namespace {

using ::testing::ElementsAreArray;
using norvex::testing::RecordingStepIo;

const std::string kIndex = "curl " + std::string(kSubscriptionRepositoryBaseUrl);
const std::string kCommunityUrl =
    std::string(kCommunityRepositoryBaseUrl) + "/Debian_12/add_norvex_repositories.sh";
const std::string kSubscriptionUrl =
    std::string(kSubscriptionRepositoryBaseUrl) + "24.0.2/EL_9/add_norvex_repositories.sh";
const std::string kConfig = "user = \"alice:pw\"\n";
const std::vector<std::string> kReleases = {"<a href=\"23/\">", "<a href=\"24.0.2/\">"};

// The private file's path, different each run, as "<file>".
std::vector<std::string> WithFileNamed(const std::vector<std::string>& log,
                                       std::vector<std::filesystem::path>& files) {
  static const std::regex kFile("/[^ ]*/" + std::string(kRepositoryScriptPrefix) + "-[^ ]*");
  std::vector<std::string> named;
  for (const std::string& entry : log) {
    std::smatch match;
    if (std::regex_search(entry, match, kFile)) files.emplace_back(match.str());
    named.push_back(std::regex_replace(entry, kFile, "<file>"));
  }
  return named;
}

using HelperSequence = int (*)(StepIo&, const RepositoryChoice&);

// The order of a front-end that makes the private file once the download is announced, and
// announces the install (the web wizard's).
int AnnouncingEachStep(StepIo& io, const RepositoryChoice& choice) {
  std::string release;
  if (const int rc = FindHelperRelease(io, choice, release); rc != 0) return rc;
  io.Say(HelperDownloadLine(choice, release));
  TemporaryHelperFile file(io.setup());
  if (const int rc = DownloadHelper(io, choice, release, file); rc != 0) return rc;
  io.Say("Installing the approved Norvex repository.");
  return RunHelper(io, file);
}

// What the operations ask of their front-end, for each order (the terminal's, with the file
// made first), repository and answer; and the private file is gone afterwards.
TEST(RepositoryHelper, EachOrderAsksItsFrontEndForExactlyThisSequence) {
  const HelperSequence terminal = &terminal::InstallRepositoryHelper;
  const HelperSequence announcing = &AnnouncingEachStep;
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
    std::map<std::string, int> answers;
    std::vector<std::string> index;
    int status;
    std::vector<std::string> log;
  } cases[] = {
      {"terminal order, community", terminal, "community", "Debian_12", {}, {}, 0,
       {downloading + "Debian_12" + from_community, "run curl " + kCommunityUrl, "run bash <file>"}},
      {"announcing, community", announcing, "community", "Debian_12", {}, {}, 0,
       {downloading + "Debian_12" + from_community, "run curl " + kCommunityUrl,
        "say Installing the approved Norvex repository.", "run bash <file>"}},
      {"announcing, subscription", announcing, "subscription", "EL_9", {}, kReleases, 0,
       {index, "collect " + kIndex + " <<< " + kConfig,
        "say Using Norvex Subscription release 24.0.2.", downloading + "EL_9" + from_subscription,
        "run curl " + kSubscriptionUrl + " <<< " + kConfig,
        "say Installing the approved Norvex repository.", "run bash <file>"}},
      {"terminal order, index not fetched", terminal, "subscription", "EL_9",
       {{kIndex, 22}}, kReleases, 1,
       {index, "collect " + kIndex + " <<< " + kConfig,
        "fail Unable to retrieve the Norvex Subscription release index."}},
      {"announcing, index without a release", announcing, "subscription", "EL_9", {},
       {"<a href=\"latest/\">"}, 1,
       {index, "collect " + kIndex + " <<< " + kConfig,
        "fail The Norvex Subscription release index contains no valid release."}},
      {"terminal order, download fails", terminal, "community", "Debian_12",
       {{"curl " + kCommunityUrl, 22}}, {}, 1,
       {downloading + "Debian_12" + from_community, "run curl " + kCommunityUrl,
        "fail " + HelperDownloadFailureMessage("Debian_12", false)}},
      {"announcing, subscription download fails", announcing, "subscription", "EL_9",
       {{"curl " + kSubscriptionUrl, 22}}, kReleases, 1,
       {index, "collect " + kIndex + " <<< " + kConfig,
        "say Using Norvex Subscription release 24.0.2.", downloading + "EL_9" + from_subscription,
        "run curl " + kSubscriptionUrl + " <<< " + kConfig,
        "fail " + HelperDownloadFailureMessage("EL_9", true)}},
      {"announcing, helper fails", announcing, "community", "Debian_12",
       {{"bash", 3}}, {}, 3,
       {downloading + "Debian_12" + from_community, "run curl " + kCommunityUrl,
        "say Installing the approved Norvex repository.", "run bash <file>"}},
  };
  for (const auto& c : cases) {
    RecordingStepIo io(false);
    for (const auto& [name, status] : c.answers) io.Answer(name, status);
    io.Output(kIndex, c.index);
    const RepositoryChoice choice{c.repo_os_path, c.repository,
                                  c.repository == "subscription" ? kConfig : ""};
    const int status = c.sequence(io, choice);
    EXPECT_EQ(status, c.status) << c.name;
    std::vector<std::filesystem::path> files;
    EXPECT_THAT(WithFileNamed(io.log(), files), ElementsAreArray(c.log)) << c.name;
    for (const std::filesystem::path& file : files) {
      EXPECT_FALSE(std::filesystem::exists(file)) << c.name << ": " << file;
    }
  }
}

}  // namespace
}  // namespace norvex
