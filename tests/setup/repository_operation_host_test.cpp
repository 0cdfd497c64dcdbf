// The "repository" web step, run for real (stand-in curl and package managers, real bash)
// and as a dry run, each inside a private mount namespace with its own os-release and /tmp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jansson.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "session/protocol.h"
#include "session/session_context.h"
#include "setup/repository.h"
#include "setup/repository_support.h"
#include "setup/standin_host.h"
#include "session/step_table.h"

namespace norvex {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;
using norvex::testing::PrivateOutcome;
using norvex::testing::PrivateRun;
using norvex::testing::StandinHost;
using norvex::testing::StepEvents;
using norvex::testing::ToolCall;

// Options that every expected curl preview in these tests starts with, in this exact order,
// because the tests compare whole lines. --proto-redir =https limits the redirects that --location
// follows to HTTPS, and --max-time ends a transfer after 60 seconds.
constexpr const char* kCurlCommonPreview =
    "curl --fail --silent --show-error --location --proto-redir =https --max-time 60";

// The path is the repository directory, such as Debian_12. The community base has no trailing
// slash, so one is added here; the subscription base ends in one, and the tests append to it
// directly.
std::string CommunityHelperUrl(const std::string& path) {
  return std::string(kCommunityRepositoryBaseUrl) + "/" + path + "/add_norvex_repositories.sh";
}

// A host whose curl "downloads" the helper text given here into the --output file and
// answers the release index with the links given here.
class RepositoryHost {
 public:
  // The same id and version go into the os-release file and into Request(), so an ordinary request
  // passes the step's check that the platform has not changed.
  RepositoryHost(const std::string& id, const std::string& version)
      : os_release_(testing::WriteOsRelease(host_, id, version)), id_(id), version_(version) {
    host_.LinkRealTool("bash");
    SetHelper("#!/bin/bash\n"
              "echo \"helper at $0\"\n"
              "/usr/bin/stat -c '%a %u' \"$0\" \"${0%/*}\"\n");
    // The loop remembers the previous argument, so the one after --output becomes the target file.
    // Without --output the call is for the release index and gets links to 23 and 24. Otherwise
    // helper.sh is copied to the target at that moment, so a later SetHelper() still takes effect.
    SetCurl("out=; prev=; for a in \"$@\"; do [ \"$prev\" = --output ] && out=$a; prev=$a; done\n"
            "if [ -z \"$out\" ]; then echo '<a href=\"23/\">23/</a> <a href=\"24/\">24/</a>'; "
            "exit 0; fi\n"
            "/bin/cat '" + (host_.root() / "helper.sh").string() + "' > \"$out\"");
  }

  StandinHost& host() { return host_; }
  void UseRealCurl() {
    std::filesystem::remove(host_.bin() / "curl");
    host_.LinkRealTool("curl");
  }
  void SetHelper(const std::string& text) { testing::WriteFile(host_.root() / "helper.sh", text); }
  // Replaces the whole script, including the constructor's handling of --output and of the release
  // index. A body that should still deliver a helper has to write the file itself.
  void SetCurl(const std::string& body) { host_.AddTool("curl", body); }

  // The request of a browser that saw this host's identity.
  std::string Request(const std::string& repository, const std::string& extra = "") const {
    // The JSON is joined without escaping. Values must already be valid inside a JSON string, and
    // extra must begin with a comma, as in ,"repo_os_path":"Debian_11".
    return "{\"action\":\"run\",\"step\":\"repository\",\"distro\":\"" + id_ +
           "\",\"version\":\"" + version_ + "\",\"repository\":\"" + repository + "\"" + extra +
           "}";
  }

  // Runs the step in a child process with a fresh session. An exception, including a refused
  // request, comes back as outcome.error while status keeps its initial 0, so a status of 0 means
  // success only together with an empty error.
  PrivateOutcome Run(const std::string& request, bool dry_run, bool loopback = true) {
    return testing::RunRequestStepPrivately(host_, os_release_, request, dry_run, loopback);
  }

 private:
  // Must stay declared before os_release_, whose initialiser writes a file through this host;
  // members are initialised in declaration order.
  StandinHost host_;
  std::filesystem::path os_release_;
  std::string id_;
  std::string version_;
};

TEST(ConfigureRepository, AptCommunityRunDownloadsRunsRemovesAndRefreshes) {
  RepositoryHost repo("debian", "12");
  // Printing the variable lets the test see the environment the step gives apt-get, which the
  // recorded argument list would not show.
  repo.host().AddTool("apt-get", "echo \"DEBIAN_FRONTEND=$DEBIAN_FRONTEND\"");
  const PrivateOutcome outcome = repo.Run(repo.Request("community"), false);

  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 0);
  // Both the private directory and the script inside it have a random suffix, so they are matched
  // by pattern.
  const std::string script = "/tmp/norvex-setup-repository-[A-Za-z0-9]+/script-[A-Za-z0-9]+";
  // Pins the complete output in order. The lines starting with "$ " echo the commands; "600 0" and
  // "700 0" come from the helper and mean that script and directory are accessible to their owner,
  // uid 0, alone.
  EXPECT_THAT(outcome.lines,
              ElementsAre("Downloading the Norvex repository helper for Debian_12 from " +
                              CommunityHelperUrl("Debian_12") + ".",
                          MatchesRegex("\\$ curl .* --output " + script + " https://.*"),
                          "Installing the approved Norvex repository.",
                          MatchesRegex("\\$ bash " + script), MatchesRegex("helper at " + script),
                          "600 0", "700 0", "Refreshing package metadata.", "$ apt-get -o DPkg::Lock::Timeout=300 update",
                          "DEBIAN_FRONTEND=noninteractive"));
  // Lists what remains in the private /tmp after the run, so it covers the script's directory as
  // well as the script.
  EXPECT_THAT(outcome.leftover, IsEmpty());

  const std::vector<ToolCall> calls = repo.host().Calls();
  ASSERT_EQ(calls.size(), 2u);
  const std::vector<std::string>& curl = calls[0].argv;
  // Nine words of common command line, then --output, the random file path and the URL make
  // twelve.
  ASSERT_EQ(curl.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(curl.begin(), curl.begin() + 9),
            (std::vector<std::string>{"curl", "--fail", "--silent", "--show-error", "--location",
                                      "--proto-redir", "=https", "--max-time", "60"}));
  EXPECT_EQ(curl[9], "--output");
  EXPECT_EQ(curl[11], CommunityHelperUrl("Debian_12"));
  // The community download needs no credentials, so curl gets nothing on standard input. The
  // subscription runs pass a configuration there.
  EXPECT_EQ(calls[0].input, "");
  EXPECT_EQ(calls[1], (ToolCall{{"apt-get", "-o", "DPkg::Lock::Timeout=300", "update"}, ""}));
}

// The real curl fetches the community helper from a loopback server that holds a
// certificate for the community host; curl's own configuration file sends the connection
// there, so the command line stays exactly the one the step builds.
class RealCurlRepository : public ::testing::Test {
 protected:
  // Cuts the base URL into host and path. For an https URL find gives 5, so the host starts at
  // index 8 and ends at the next slash. The base must have a path: without that slash, path_start
  // + 1 would wrap to 0 and base_path_ would become the whole URL.
  RealCurlRepository() {
    const std::string base(kCommunityRepositoryBaseUrl);
    const std::size_t host_start = base.find("://") + 3;
    const std::size_t path_start = base.find('/', host_start);
    const std::string host = base.substr(host_start, path_start - host_start);
    base_path_ = base.substr(path_start + 1);
    // Created in the body because the certificate needs the host name worked out above. curl
    // checks the certificate against the name in the URL, not against the loopback address it
    // connects to, hence the DNS entry.
    server_.emplace(repo_.host().root(), "DNS:" + host);
    repo_.UseRealCurl();
    // The step refuses a host without a package manager, so one is needed even where the download
    // is meant to fail.
    repo_.host().AddTool("apt-get");
    const std::filesystem::path home = repo_.host().root() / "curl-home";
    std::filesystem::create_directory(home);
    // connect-to takes the requested host and port, then the actual ones. Connections for port 443
    // of the community host go to the server's own port, while the URL and the TLS host name stay
    // unchanged.
    testing::WriteFile(home / ".curlrc", "connect-to = " + host + ":443:127.0.0.1:" +
                                             std::to_string(server_->https_port()) + "\n");
    // curl looks for .curlrc in this directory. The variable is set before Run() so that the child
    // process inherits it.
    setenv("CURL_HOME", home.c_str(), 1);
  }
  // The environment belongs to the whole test process, so a value left behind would redirect curl
  // in later tests. The server's destructor clears CURL_CA_BUNDLE in the same way.
  ~RealCurlRepository() override { unsetenv("CURL_HOME"); }

  // Declared before server_, so it is destroyed after it: the server stops while the host that
  // holds its document root still exists.
  RepositoryHost repo_{"debian", "12"};
  std::optional<testing::LoopbackHttpsServer> server_;
  std::string base_path_;
};

TEST_F(RealCurlRepository, HelperComesOverVerifiedHttps) {
  // The server's paths mirror the real URL, so the base path comes before the repository
  // directory.
  server_->Publish(base_path_ + "/Debian_12/add_norvex_repositories.sh",
                   "echo \"fetched from $0\"\n");
  const PrivateOutcome outcome = repo_.Run(repo_.Request("community"), false);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 0);
  // The helper prints $0, which shows that bash ran the downloaded file from its private location.
  EXPECT_THAT(outcome.lines, Contains(StartsWith("fetched from /tmp/norvex-setup-repository-")));
  EXPECT_THAT(outcome.leftover, IsEmpty());
  EXPECT_THAT(repo_.host().CommandLines(), ElementsAre(std::vector<std::string>{"apt-get", "-o", "DPkg::Lock::Timeout=300", "update"}));
}

TEST_F(RealCurlRepository, HttpErrorFailsTheStep) {
  const PrivateOutcome outcome = repo_.Run(repo_.Request("community"), false);  // nothing published
  EXPECT_EQ(outcome.error,
            "Could not download the Norvex repository helper for \"Debian_12\". Check network "
            "connectivity and the repository.");
  // With --fail, curl exits with 22 on an HTTP error status, and --show-error prints the reason in
  // spite of --silent. That line reaches the step's output.
  EXPECT_THAT(outcome.lines, Contains(StartsWith("curl: (22)")));
  EXPECT_THAT(outcome.leftover, IsEmpty());
  // apt-get is the one recorded tool here, so an empty list means that no refresh followed the
  // failed download.
  EXPECT_THAT(repo_.host().Calls(), IsEmpty());
}

TEST_F(RealCurlRepository, UnverifiableCertificateFailsTheStep) {
  unsetenv("CURL_CA_BUNDLE");  // the test certificate is no longer trusted
  // The helper is published, so a missing file cannot be the cause of the failure. Its output
  // would show if it had been executed anyway.
  server_->Publish(base_path_ + "/Debian_12/add_norvex_repositories.sh", "echo ran\n");
  const PrivateOutcome outcome = repo_.Run(repo_.Request("community"), false);
  EXPECT_THAT(outcome.error, StartsWith("Could not download the Norvex repository helper"));
  EXPECT_THAT(outcome.lines, Not(Contains("ran")));
  EXPECT_THAT(outcome.leftover, IsEmpty());
}

TEST(ConfigureRepository, DnfHostRunsNoMetadataRefresh) {
  // Only the major version goes into the repository directory, so 9.4 leads to EL_9.
  RepositoryHost repo("rocky", "9.4");
  repo.host().AddTool("dnf");
  const PrivateOutcome outcome = repo.Run(repo.Request("community"), false);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 0);
  // The helper's last line is also the last line of the run, so the step printed nothing after it.
  EXPECT_EQ(outcome.lines.back(), "700 0");
  EXPECT_THAT(outcome.lines, Not(Contains("Refreshing package metadata.")));
  const std::vector<ToolCall> calls = repo.host().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv.back(), CommunityHelperUrl("EL_9"));
}

TEST(ConfigureRepository, ZypperHostRefreshesWithKeyImport) {
  RepositoryHost repo("sles", "15.6");
  repo.host().AddTool("zypper");
  const PrivateOutcome outcome = repo.Run(repo.Request("community"), false);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 0);
  const std::vector<ToolCall> calls = repo.host().Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argv.back(), CommunityHelperUrl("SUSE_15"));
  // Both options are global ones, which zypper expects before the subcommand. They keep the
  // refresh from stopping at a prompt, including the one for a new signing key.
  EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"zypper", "--non-interactive",
                                                     "--gpg-auto-import-keys", "refresh"}));
}

TEST(ConfigureRepository, FailedDownloadRemovesTheFileAndRunsNothingElse) {
  RepositoryHost repo("debian", "12");
  repo.host().AddTool("apt-get");
  // Written to standard error to show that the step captures that stream among its output lines
  // too.
  repo.SetCurl("echo 'curl: (22) The requested URL returned error: 404' >&2; exit 22");
  const PrivateOutcome outcome = repo.Run(repo.Request("community"), false);
  EXPECT_EQ(outcome.error,
            "Could not download the Norvex repository helper for \"Debian_12\". Check network "
            "connectivity and the repository.");
  // curl's message stays the last output line because the step's own failure text travels in
  // outcome.error.
  EXPECT_EQ(outcome.lines.back(), "curl: (22) The requested URL returned error: 404");
  EXPECT_THAT(outcome.lines, Not(Contains("Installing the approved Norvex repository.")));
  EXPECT_THAT(outcome.leftover, IsEmpty());
  ASSERT_EQ(repo.host().Calls().size(), 1u);  // curl only, no apt-get
}

TEST(ConfigureRepository, FailedHelperReturnsItsStatusAndSkipsTheRefresh) {
  RepositoryHost repo("ubuntu", "24.04");
  repo.host().AddTool("apt-get");
  repo.SetHelper("echo \"$0\" > '/dev/null'\nexit 5\n");
  const PrivateOutcome outcome = repo.Run(repo.Request("community"), false);
  // A failing helper is not an exception: its exit status 5 becomes the step's status and error
  // stays empty, unlike a failed download, which sets error.
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 5);
  EXPECT_THAT(outcome.lines, Not(Contains("Refreshing package metadata.")));
  EXPECT_THAT(outcome.leftover, IsEmpty());
  const std::vector<ToolCall> calls = repo.host().Calls();
  ASSERT_EQ(calls.size(), 1u);
  // Ubuntu keeps its full version and gains an x in front: 24.04 becomes xUbuntu_24.04.
  EXPECT_EQ(calls[0].argv.back(), CommunityHelperUrl("xUbuntu_24.04"));
}

TEST(ConfigureRepository, FailedRefreshIsTheStepsResult) {
  RepositoryHost repo("debian", "12");
  repo.host().AddTool("apt-get", "exit 100");
  const PrivateOutcome outcome = repo.Run(repo.Request("community"), false);
  EXPECT_EQ(outcome.error, "");
  // The helper succeeded, so this is apt-get's own exit status passed through unchanged.
  EXPECT_EQ(outcome.status, 100);
  EXPECT_THAT(outcome.leftover, IsEmpty());
}

TEST(ConfigureRepository, CommunityDryRunPreviewsEveryCommand) {
  RepositoryHost repo("debian", "12");
  repo.host().AddTool("apt-get");
  const PrivateOutcome outcome = repo.Run(repo.Request("community"), true);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 0);
  // No private file is created in a dry run, so the preview shows a fixed script name in place of
  // the random path. Each command is followed by the note that it was not executed.
  EXPECT_THAT(outcome.lines,
              ElementsAre("Downloading the Norvex repository helper for Debian_12 from " +
                              CommunityHelperUrl("Debian_12") + ".",
                          std::string("$ ") + kCurlCommonPreview +
                              " --output norvex-setup-repository.sh " +
                              CommunityHelperUrl("Debian_12"),
                          kDryRunNotExecuted, "Installing the approved Norvex repository.",
                          "$ bash norvex-setup-repository.sh", kDryRunNotExecuted,
                          "Refreshing package metadata.", "$ apt-get -o DPkg::Lock::Timeout=300 update",
                          kDryRunNotExecuted));
  EXPECT_THAT(repo.host().Calls(), IsEmpty());
  EXPECT_THAT(outcome.leftover, IsEmpty());
}

TEST(ConfigureRepository, SubscriptionDryRunUsesThePlaceholderRelease) {
  RepositoryHost repo("rocky", "9.4");
  repo.host().AddTool("dnf");
  const PrivateOutcome outcome = repo.Run(repo.Request("subscription"), true);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 0);
  // The index is not fetched in a dry run, so the release is unknown and newest-release takes its
  // place in the URL. The download reads its configuration from standard input and gets the
  // redaction note instead. No refresh follows on a dnf host.
  EXPECT_THAT(outcome.lines,
              ElementsAre("Downloading the Norvex Subscription release index from " +
                              std::string(kSubscriptionRepositoryBaseUrl) + ".",
                          std::string("[preview] ") + kCurlCommonPreview + " --config - " +
                              std::string(kSubscriptionRepositoryBaseUrl),
                          "Downloading the Norvex repository helper for EL_9 from " +
                              std::string(kSubscriptionRepositoryBaseUrl) +
                              "newest-release/EL_9/add_norvex_repositories.sh.",
                          std::string("$ ") + kCurlCommonPreview +
                              " --config - --output norvex-setup-repository.sh " +
                              std::string(kSubscriptionRepositoryBaseUrl) +
                              "newest-release/EL_9/add_norvex_repositories.sh",
                          kDryRunStdinRedacted, "Installing the approved Norvex repository.",
                          "$ bash norvex-setup-repository.sh", kDryRunNotExecuted));
  EXPECT_THAT(repo.host().Calls(), IsEmpty());
}

TEST(ConfigureRepository, SubscriptionCredentialsTravelOnStandardInputOnly) {
  RepositoryHost repo("rocky", "9.4");
  repo.host().AddTool("dnf");
  // The helper prints both secrets in plain form, so the output shows whether the step removes
  // them from text it did not write itself.
  repo.SetHelper("echo 'helper saw pa\\ss word and o\"brien'\n");
  const std::string login = "o\\\"brien";       // JSON for o"brien
  const std::string password = "pa\\\\ss word";  // JSON for pa\ss word
  const PrivateOutcome outcome = repo.Run(
      repo.Request("subscription", ",\"repository_login\":\"" + login +
                                       "\",\"repository_password\":\"" + password + "\""),
      false);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 0);
  // Inside a quoted curl configuration value, a backslash goes before each quote and backslash:
  // o"brien becomes o\"brien and pa\ss word becomes pa\\ss word.
  const std::string config = "user = \"o\\\"brien:pa\\\\ss word\"\n";
  const std::vector<ToolCall> calls = repo.host().Calls();
  ASSERT_EQ(calls.size(), 2u);  // release index, helper
  for (const ToolCall& call : calls) {
    EXPECT_EQ(call.input, config);
    for (const std::string& arg : call.argv) {
      // Searches for fragments without a quote or backslash, so the raw and the escaped form of
      // each secret would both be found.
      EXPECT_EQ(arg.find("brien"), std::string::npos) << arg;
      EXPECT_EQ(arg.find("ss word"), std::string::npos) << arg;
    }
  }
  EXPECT_EQ(calls[1].argv.back(),
            std::string(kSubscriptionRepositoryBaseUrl) + "24/EL_9/add_norvex_repositories.sh");
  EXPECT_THAT(calls[1].argv, Contains("--config"));
  EXPECT_THAT(outcome.lines, Contains("helper saw [redacted] and [redacted]"));
  for (const std::string& line : outcome.lines) {
    EXPECT_EQ(line.find("brien"), std::string::npos) << line;
  }
  EXPECT_THAT(outcome.leftover, IsEmpty());
}

TEST(ConfigureRepository, RefusalsCarryTheirMessagesAndRunNothing) {
  // id and version describe the host, while request holds what the browser claims, so the two can
  // disagree.
  struct Case {
    std::string id;
    std::string version;
    std::string request;  // fields after "action"
    std::string error;    // "" when the request is accepted
  };
  const std::string recognised =
      "This distribution was recognised, so its Norvex repository cannot be selected manually.";
  const std::string community = ",\"repository\":\"community\"";
  // Covers a distro or version that differs or is absent, then manual choices. On a recognised
  // host a different repo_os_path is refused, the matching one is accepted, and the number 7 does
  // not block the request. An unrecognised host needs a valid choice, and ../Debian_12 is not one.
  // The last cases give an unknown, absent or non-string repository.
  const std::vector<Case> cases{
      {"debian", "12", "\"distro\":\"ubuntu\",\"version\":\"12\"" + community,
       "The detected platform changed. Reload the setup wizard."},
      {"debian", "12", "\"distro\":\"debian\",\"version\":\"11\"" + community,
       "The detected platform changed. Reload the setup wizard."},
      {"debian", "12", "\"distro\":\"debian\"" + community,
       "The detected platform changed. Reload the setup wizard."},
      {"debian", "12",
       "\"distro\":\"debian\",\"version\":\"12\",\"repo_os_path\":\"Debian_11\"" + community,
       recognised},
      {"debian", "12",
       "\"distro\":\"debian\",\"version\":\"12\",\"repo_os_path\":\"Debian_12\"" + community, ""},
      {"debian", "12", "\"distro\":\"debian\",\"version\":\"12\",\"repo_os_path\":7" + community,
       ""},
      {"linuxmint", "22", "\"distro\":\"linuxmint\",\"version\":\"22\"" + community,
       "This Linux distribution was not recognised. Select a compatible Norvex repository "
       "manually to continue."},
      {"debian", "", "\"distro\":\"debian\",\"version\":\"\"" + community,
       // The stand-in's PRETTY_NAME is the identifier and the (empty) version.
       "debian  was recognised (ID=debian), but /etc/os-release has no VERSION_ID (as on a "
       "testing or unstable release), so its Norvex repository cannot be chosen "
       "automatically. Select a compatible Norvex repository manually to continue."},
      {"linuxmint", "22",
       "\"distro\":\"linuxmint\",\"version\":\"22\",\"repo_os_path\":\"../Debian_12\"" + community,
       "Invalid Norvex repository selection."},
      {"linuxmint", "22",
       "\"distro\":\"linuxmint\",\"version\":\"22\",\"repo_os_path\":\"xUbuntu_24.04\"" + community,
       ""},
      {"debian", "12", "\"distro\":\"debian\",\"version\":\"12\",\"repository\":\"other\"",
       "Select a supported Norvex repository."},
      {"debian", "12", "\"distro\":\"debian\",\"version\":\"12\"",
       "Select a supported Norvex repository."},
      {"debian", "12", "\"distro\":\"debian\",\"version\":\"12\",\"repository\":true",
       "Select a supported Norvex repository."},
  };
  for (const Case& c : cases) {
    RepositoryHost repo(c.id, c.version);
    // Present in every case, so the refusal for a missing package manager cannot hide the one
    // under test.
    repo.host().AddTool("apt-get");
    // A dry run is enough: an accepted request prints its preview, and a refused one must stop
    // before its first line of output.
    const PrivateOutcome outcome =
        repo.Run("{\"action\":\"run\",\"step\":\"repository\"," + c.request + "}", true);
    EXPECT_EQ(outcome.error, c.error) << c.request;
    if (c.error.empty()) {
      EXPECT_THAT(outcome.lines, Not(IsEmpty())) << c.request;
    } else {
      EXPECT_THAT(outcome.lines, IsEmpty()) << c.request;
    }
  }
}

TEST(ConfigureRepository, ManualChoiceIsUsedOnAnUnrecognisedDistribution) {
  RepositoryHost repo("linuxmint", "22");
  repo.host().AddTool("apt-get");
  const PrivateOutcome outcome =
      repo.Run(repo.Request("community", ",\"repo_os_path\":\"xUbuntu_24.04\""), false);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 0);
  const std::vector<ToolCall> calls = repo.host().Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The manual choice decides the download URL, since the host's own identity maps to no
  // repository.
  EXPECT_EQ(calls[0].argv.back(), CommunityHelperUrl("xUbuntu_24.04"));
}

TEST(ConfigureRepository, HostWithoutPackageManagerIsRefused) {
  RepositoryHost repo("debian", "12");  // no apt-get on the PATH
  // The request is otherwise valid, and the refusal applies to a dry run as well, before anything
  // is previewed.
  const PrivateOutcome outcome = repo.Run(repo.Request("community"), true);
  EXPECT_EQ(outcome.error,
            "No supported package manager (apt-get, dnf, yum or zypper) could be determined for "
            "this system.");
  EXPECT_THAT(outcome.lines, IsEmpty());
}

}  // namespace
}  // namespace norvex
