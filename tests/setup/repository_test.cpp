#include "setup/repository.h"
#include "terminal/override_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "setup/repository_support.h"
#include "setup/standin_host.h"

namespace norvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using norvex::testing::CapturedOutput;
using norvex::testing::LoopbackHttpsServer;
using norvex::testing::PrivateOutcome;
using norvex::testing::PrivateRun;
using norvex::testing::StandinHost;

const std::vector<std::string> kCurlCommon{"--fail",        "--silent",     "--show-error",
                                           "--location",    "--proto-redir", "=https",
                                           "--max-time",    "60"};

std::vector<std::string> CurlArgs(std::vector<std::string> tail) {
  std::vector<std::string> args = kCurlCommon;
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST(HelperDownloadCommand, CommunityHasNoCredentialConfig) {
  const SetupCommand command = HelperDownloadCommand("Debian_12", "community", false, "");
  EXPECT_EQ(command.tool, SetupTool::Curl);
  EXPECT_EQ(command.args, CurlArgs({std::string(kCommunityRepositoryBaseUrl) +
                                    "/Debian_12/add_norvex_repositories.sh"}));
  EXPECT_THAT(command.path_args, IsEmpty());
}

TEST(HelperDownloadCommand, SubscriptionUrlHasTheReleaseBeforeThePath) {
  const SetupCommand command = HelperDownloadCommand("EL_9", "subscription", true, "24.0.1");
  EXPECT_EQ(command.args, CurlArgs({"--config", "-",
                                    std::string(kSubscriptionRepositoryBaseUrl) +
                                        "24.0.1/EL_9/add_norvex_repositories.sh"}));
}

TEST(HelperDownloadCommand, RepositoryBaseUrlsHaveTheirFixedPaths) {
  EXPECT_THAT(std::string(kCommunityRepositoryBaseUrl), StartsWith("https://"));
  EXPECT_THAT(std::string(kCommunityRepositoryBaseUrl), ::testing::EndsWith("/current"));
  EXPECT_THAT(std::string(kSubscriptionRepositoryBaseUrl), StartsWith("https://"));
  EXPECT_THAT(std::string(kSubscriptionRepositoryBaseUrl),
              ::testing::EndsWith("/norvex/release/"));
}

TEST(HelperDownloadCommand, OtherRepositoryKindsAreRefused) {
  for (const char* kind : {"", "Community", "override", "subscription "}) {
    try {
      HelperDownloadCommand("EL_9", kind, false, "");
      ADD_FAILURE() << kind;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Select a supported Norvex repository.");
    }
  }
}

TEST(InsertOutputFile, GoesImmediatelyBeforeTheUrl) {
  SetupCommand command = HelperDownloadCommand("EL_9", "subscription", true, "23");
  const std::string url = command.args.back();
  InsertOutputFile(command, "/tmp/x/script-1");
  EXPECT_EQ(command.args, CurlArgs({"--config", "-", "--output", "/tmp/x/script-1", url}));
}

TEST(HelperRunCommand, IsBashWithThePathAlone) {
  const SetupCommand command = HelperRunCommand("/tmp/d/script-2");
  EXPECT_EQ(command.tool, SetupTool::Bash);
  EXPECT_THAT(command.args, ElementsAre("/tmp/d/script-2"));
}

TEST(HelperDownloadFailureMessage, EndsByWhetherCredentialsWerePassed) {
  EXPECT_EQ(HelperDownloadFailureMessage("Debian_12", false),
            "Could not download the Norvex repository helper for \"Debian_12\". Check network "
            "connectivity and the repository.");
  EXPECT_EQ(HelperDownloadFailureMessage("EL_9", true),
            "Could not download the Norvex repository helper for \"EL_9\". Check network "
            "connectivity and the repository and subscription credentials.");
}

TEST(IsValidOverrideRepoUrl, AcceptsOnlyPlainHttpsLocations) {
  struct Case {
    std::string url;
    bool valid;
  };
  std::vector<Case> cases{
      {"https://mirror.example.org/norvex/Debian_12", true},
      {"https://mirror.example.org:8443/norvex/EL_9", true},
      {"https://10.0.0.1/a_b/c~d/e%20f/g+h/i-j.k", true},
      {"https://mirror.example.org", true},
      {"https://mirror.example.org/path/", true},  // trailing slashes are the caller's to refuse
      {"https://mirror.example.org//double", true},
      {"http://mirror.example.org/Debian_12", false},
      {"HTTPS://mirror.example.org/Debian_12", false},
      {"https://user:secret@mirror.example.org/Debian_12", false},
      {"https://user@mirror.example.org/Debian_12", false},
      {"https://mirror.example.org/Debian_12?token=1", false},
      {"https://mirror.example.org/Debian_12#top", false},
      {"https://mirror.example.org/Debian 12", false},
      {"https://mirror.example.org/it's", false},
      {"https://mirror.example.org/$(id)", false},
      {"https://mirror.example.org:port/x", false},
      {"https://", false},
      {"https://mirror.example.org/x\n", false},
      {"https://mirror.example.org/x\nURL=evil", false},
      {" https://mirror.example.org/x", false},
      {"", false},
      {"https://mirror.example.org/" + std::string(kMaxOverrideUrlLength, 'a'), false},
      {"https://mirror.example.org/" + std::string(kMaxOverrideUrlLength - 27, 'a'), true},
      // Long runs that fail only at their end must not make the check backtrack without end.
      {"https://a" + std::string(80, '/') + "?", false},
      {"https://a" + std::string(80, '/'), true},
  };
  std::string segments = "https://a";
  for (int i = 0; i < 60; ++i) segments += "/b";
  cases.push_back({segments + " ", false});
  cases.push_back({segments, true});
  for (const Case& c : cases) EXPECT_EQ(IsValidOverrideRepoUrl(c.url), c.valid) << c.url;
}

TEST(RewriteHelperUrl, ReplacesEveryUrlAssignment) {
  struct Case {
    std::string script;
    std::string expected;
  };
  const std::string url = "https://mirror.example.org/Debian_12";
  const std::string assigned = "URL='" + url + "'\n";
  const std::vector<Case> cases{
      {"#!/bin/bash\nURL=https://old/one\necho \"$URL\"\n",
       "#!/bin/bash\n" + assigned + "echo \"$URL\"\n"},
      {"URL=a\nx=1\nURL=\"b\"\n", assigned + "x=1\n" + assigned},
      {"URL=a\necho done", assigned + "echo done\n"},  // a final newline is added
      {"URL=a\r\nrest\r\n", assigned + "rest\r\n"},    // carriage returns stay in their line
      {"URL=\n\n\nend\n", assigned + "\n\nend\n"},     // empty lines survive
      {"  URL=a\nURL=b\nMY_URL=c\nurl=d\n", "  URL=a\n" + assigned + "MY_URL=c\nurl=d\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RewriteHelperUrl(c.script, url), c.expected) << c.script;
}

TEST(RewriteHelperUrl, ScriptWithoutAssignmentIsRefused) {
  for (const char* script : {"", "#!/bin/bash\necho hi\n", "URL\n", " URL=x\n", "export URL=x\n"}) {
    try {
      RewriteHelperUrl(script, "https://mirror.example.org/x");
      ADD_FAILURE() << script;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(),
                   "Repository helper has no URL assignment; cannot use the override repository URL");
    }
  }
}

TEST(RewriteHelperUrl, InvalidUrlIsRefusedBeforeTheScriptIsLookedAt) {
  for (const char* url : {"http://mirror.example.org/x", "https://mirror.example.org/x'y",
                          "https://a@b/x"}) {
    EXPECT_THROW(
        {
          try {
            RewriteHelperUrl("URL=x\n", url);
          } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid custom repository URL");
            throw;
          }
        },
        std::invalid_argument)
        << url;
  }
}

TEST(TemporaryHelperFile, DryRunUsesTheFixedNameAndCreatesNothing) {
  SetupContext setup(true);
  TemporaryHelperFile file(setup);
  EXPECT_EQ(file.path(), "norvex-setup-repository.sh");
  EXPECT_FALSE(std::filesystem::exists(file.path()));
  file.Remove();
}

// The override flow against a real curl and a loopback HTTPS server; the helper itself
// runs with the real bash, from a private /tmp.
class OverrideFlow : public ::testing::Test {
 protected:
  OverrideFlow() : server_(host_.root()) {
    host_.LinkRealTool("curl");
    host_.LinkRealTool("bash");
  }

  std::string UrlOf(const std::string& path) const { return server_.BaseUrl() + "/" + path; }

  // Runs the flow in a private namespace; lines are "out: ..." and "err: ...".
  PrivateOutcome RunOverride(const std::string& url) {
    return testing::RunPrivately(host_, {}, [&]() {
      PrivateRun run;
      CapturedOutput captured;
      SetupContext setup(false);
      try {
        run.status = RunOverrideRepository(setup, url) ? 1 : 0;
      } catch (const std::exception& error) {
        run.error = error.what();
      }
      for (const std::string& line : SplitLines(captured.Out())) run.lines.push_back("out: " + line);
      for (const std::string& line : SplitLines(captured.Err())) run.lines.push_back("err: " + line);
      return run;
    });
  }

  StandinHost host_;
  LoopbackHttpsServer server_;
};

constexpr const char* kReportingHelper =
    "#!/bin/bash\n"
    "URL=https://original.example.org/Debian_12\n"
    "echo \"helper URL: $URL\"\n"
    "/usr/bin/stat -c '%a %u' \"$0\" \"${0%/*}\"\n"
    "echo \"helper at $0\"\n";

TEST_F(OverrideFlow, RewritesTheHelperAndRunsItFromAPrivateFile) {
  server_.Publish("Debian_12/add_norvex_repositories.sh", kReportingHelper);
  const std::string url = UrlOf("Debian_12");
  const PrivateOutcome outcome = RunOverride(url);

  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 1);
  ASSERT_GE(outcome.lines.size(), 5u);
  EXPECT_EQ(outcome.lines[0], "out: Overriding repository URL with " + url);
  EXPECT_THAT(outcome.lines, ::testing::Contains("out: helper URL: " + url));
  EXPECT_THAT(outcome.lines, ::testing::Contains("out: 600 0"));  // the script
  EXPECT_THAT(outcome.lines, ::testing::Contains("out: 700 0"));  // its directory
  EXPECT_THAT(outcome.lines, ::testing::Contains(StartsWith(
                                 "out: helper at /tmp/norvex-setup-repository-")));
  EXPECT_THAT(outcome.leftover, IsEmpty());
}

TEST(OverrideFlowDownload, ReadsTheHelperFromStandardOutputWithoutConfigOrOutputFile) {
  StandinHost host;
  host.LinkRealTool("bash");
  host.AddTool("curl", "printf 'URL=old\\necho \"ran with $URL\"\\n'; echo 'curl note' >&2");
  const std::string url = "https://mirror.example.org:8443/ci/Debian_12";
  const PrivateOutcome outcome = testing::RunPrivately(host, {}, [&]() {
    PrivateRun run;
    CapturedOutput captured;
    SetupContext setup(false);
    run.status = RunOverrideRepository(setup, url) ? 1 : 0;
    for (const std::string& line : SplitLines(captured.Out())) run.lines.push_back("out: " + line);
    for (const std::string& line : SplitLines(captured.Err())) run.lines.push_back("err: " + line);
    return run;
  });
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.lines, ::testing::Contains("out: ran with " + url));
  EXPECT_THAT(outcome.lines, ::testing::Contains("err: curl note"));
  std::vector<std::string> expected{"curl"};
  for (const std::string& arg : CurlArgs({url + "/add_norvex_repositories.sh"})) {
    expected.push_back(arg);
  }
  EXPECT_THAT(host.Calls(), ElementsAre(testing::ToolCall{expected, ""}));
}

TEST_F(OverrideFlow, FailingHelperIsReportedAndRemoved) {
  server_.Publish("EL_9/add_norvex_repositories.sh", "URL=x\necho \"$0\" >&2\nexit 3\n");
  const PrivateOutcome outcome = RunOverride(UrlOf("EL_9"));
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(outcome.lines, ::testing::Contains("err: Repository configuration failed."));
  EXPECT_THAT(outcome.leftover, IsEmpty());
}

TEST_F(OverrideFlow, FailedDownloadsStopBeforeAnythingRuns) {
  server_.Publish("Debian_12/add_norvex_repositories.sh",
                  "URL=x\n: > '" + (host_.root() / "helper-ran").string() + "'\n");
  // An HTTP error, a redirect to plain HTTP (which would serve the same helper), a path
  // the server does not have.
  for (const std::string& path : {std::string("missing/Debian_12"),
                                  std::string("redirect-to-http/Debian_12")}) {
    const PrivateOutcome outcome = RunOverride(UrlOf(path));
    EXPECT_EQ(outcome.error, "") << path;
    EXPECT_EQ(outcome.status, 0) << path;
    EXPECT_EQ(outcome.lines.back(), "err: Repository helper download failed: " + UrlOf(path) +
                                        "/add_norvex_repositories.sh")
        << path;
    EXPECT_THAT(outcome.lines, ::testing::Contains("out: Downloading the Norvex repository helper "
                                                   "from " + UrlOf(path) +
                                                   "/add_norvex_repositories.sh."))
        << path;
    EXPECT_THAT(outcome.lines, ::testing::Contains(StartsWith("err: curl: ("))) << path;
    EXPECT_THAT(outcome.lines, ::testing::Not(::testing::Contains(StartsWith("out: $ bash"))));
    EXPECT_THAT(outcome.leftover, IsEmpty());
  }
  EXPECT_FALSE(std::filesystem::exists(host_.root() / "helper-ran"));
}

TEST_F(OverrideFlow, HelperWithoutUrlAssignmentFailsWithoutATemporaryFile) {
  server_.Publish("Debian_12/add_norvex_repositories.sh", "#!/bin/bash\necho no url\n");
  const PrivateOutcome outcome = RunOverride(UrlOf("Debian_12"));
  EXPECT_EQ(outcome.error,
            "Repository helper has no URL assignment; cannot use the override repository URL");
  EXPECT_THAT(outcome.leftover, IsEmpty());
}

TEST(OverrideFlowDryRun, PreviewsWithoutDownloading) {
  StandinHost host;
  host.AddTool("curl");
  host.AddTool("bash");
  SetupContext setup(true);
  CapturedOutput captured;
  const bool ok = RunOverrideRepository(setup, "https://mirror.example.org/Debian_12");
  const std::string out = captured.Out();
  const std::string err = captured.Err();
  EXPECT_TRUE(ok);
  EXPECT_EQ(out,
            "Overriding repository URL with https://mirror.example.org/Debian_12\n"
            "[preview] curl --fail --silent --show-error --location --proto-redir =https "
            "--max-time 60 https://mirror.example.org/Debian_12/add_norvex_repositories.sh\n"
            "[preview] would override the helper's URL with https://mirror.example.org/Debian_12 "
            "and execute it.\n");
  EXPECT_EQ(err, "");
  EXPECT_THAT(host.Calls(), IsEmpty());
}

}  // namespace
}  // namespace norvex
