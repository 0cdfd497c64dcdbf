// Subscription access: curl arguments, the credential configuration, release index parsing,
// where the web wizard's credentials come from, and release discovery against a stand-in
// curl that records its arguments and standard input.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jansson.h>

#include <ostream>
#include <string>
#include <vector>

#include "exec/setup_context.h"
#include "session/protocol.h"
#include "session/session_context.h"
#include "session/step_request.h"
#include "session/wizard_session.h"
#include "setup/ops_support.h"
#include "setup/repository.h"
#include "setup/standin_host.h"
#include "setup/subscription.h"
#include "session/session_step_io.h"
#include "session/subscription_credentials.h"
#include "setup/release_discovery.h"
#include "terminal/child_harness.h"

namespace norvex {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using norvex::testing::StandinHost;
using norvex::testing::StepEvents;

// The expected arguments are written out here instead of being taken from CurlCommonArguments, so
// the tests below notice a dropped, added or reordered argument. With --proto-redir =https, curl
// follows a redirect to https and refuses one to plain http.
const std::vector<std::string> kCommon = {"--fail",        "--silent", "--show-error",
                                          "--location",    "--proto-redir", "=https",
                                          "--max-time",    "60"};

// The fields of a "repository" request with these members besides its step.
RepositoryRequest Request(const std::string& members) {
  // Text that is not a usable request stops the test with an exception, so a typing mistake in a
  // test cannot pass for a refusal by the code under test.
  JsonPtr request = ParseRequest(members);
  if (!request) throw std::runtime_error("bad test request: " + members);
  // The step is set after parsing, so it replaces one given in the members. json_object_set_new
  // takes over the reference from json_string, which therefore needs no release here.
  json_object_set_new(request.get(), "step", json_string("repository"));
  return ParseStepRequest(request.get()).repository;
}

// The head is taken by value, so appending to it leaves shared constants such as kCommon
// unchanged.
std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(CurlArguments, CommonArgumentsInOrder) { EXPECT_EQ(CurlCommonArguments(), kCommon); }

// With credentials the command gains "--config -", which makes curl read further options from
// standard input. Without them the address follows the common arguments directly, and curl does
// not wait for input.
TEST(CurlArguments, ReleaseIndexCommandWithAndWithoutCredentials) {
  const std::string base(kSubscriptionRepositoryBaseUrl);
  const SetupCommand with = ReleaseIndexCommand(true);
  EXPECT_EQ(with.tool, SetupTool::Curl);
  EXPECT_EQ(with.args, Joined(kCommon, {"--config", "-", base}));
  // The command reports no path arguments, so the "-" after --config must not be listed as a file
  // name.
  EXPECT_THAT(with.path_args, IsEmpty());
  EXPECT_EQ(ReleaseIndexCommand(false).args, Joined(kCommon, {base}));
  EXPECT_TRUE(base.starts_with("https://"));
  EXPECT_TRUE(base.ends_with("/norvex/release/"));
}

// Inside a quoted value of a curl configuration, a backslash starts an escape and a quote ends the
// value, so both need a backslash in front. A login of backslash and quote grows from two
// characters to four: two backslashes, then backslash and quote. The colon between login and
// password is added unescaped.
TEST(CurlCredentialConfig, EscapesQuotesAndBackslashes) {
  struct Case {
    std::string login, password, expected;
  };
  for (const Case& c : {
           Case{"alice", "pw", "user = \"alice:pw\"\n"},
           Case{"a\"b", "c\\d", "user = \"a\\\"b:c\\\\d\"\n"},
           Case{"\\\"", "\"\\", "user = \"\\\\\\\":\\\"\\\\\"\n"},
           Case{"user name", "p:w = x", "user = \"user name:p:w = x\"\n"},  // nothing else touched
           Case{"", "", "user = \":\"\n"},
       }) {
    EXPECT_EQ(CurlCredentialConfig(c.login, c.password), c.expected) << c.login << " " << c.password;
  }
}

// A line break would end the user option and let the remaining text be read as another curl
// option. Refusing such a value is therefore required, as no escaping is applied to it.
TEST(CurlCredentialConfig, RefusesLineBreaksAndNul) {
  // The value with a NUL is built with an explicit length of 3, because the constructor for plain
  // C strings would stop at the NUL and leave just "a".
  for (const std::string& bad : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3),
                                std::string("\n"), std::string("x\r\n")}) {
    // The bad value is put in the login and then in the password, with an acceptable partner each
    // time, so neither field can lose its check unnoticed.
    for (const bool in_login : {true, false}) {
      try {
        CurlCredentialConfig(in_login ? bad : "login", in_login ? "password" : bad);
        ADD_FAILURE() << "accepted a forbidden byte";
      } catch (const std::invalid_argument& error) {
        // The whole message is compared, which also shows that it does not repeat the refused
        // value.
        EXPECT_STREQ(error.what(),
                     "Subscription credentials must not contain line breaks or NUL bytes.");
      }
    }
  }
}

// Builds a small directory listing in which each target is both the link and its text. The markup
// has no single quotes, so tests can place it inside a single-quoted shell argument.
std::string Links(const std::vector<std::string>& targets) {
  std::string index = "<html><body><h1>Index of /norvex/release/</h1>\n";
  for (const std::string& target : targets) {
    index += "<a href=\"" + target + "\">" + target + "</a>\n";
  }
  return index + "</body></html>\n";
}

// One row of the parameter table. The name becomes the end of the test name, so it must be unique
// and made of letters, digits or underscores. An empty expected value means that no release was
// found.
struct IndexCase {
  std::string name;
  std::string index;
  std::string expected;
};

// Printed readably, so that the discovered test names stay the same from build to build.
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

class ReleaseIndex : public ::testing::TestWithParam<IndexCase> {};

// The result is compared as text, so it must be the spelling found in the index without its
// closing slash, not a normalised version number.
TEST_P(ReleaseIndex, NewestRelease) {
  EXPECT_EQ(NewestReleaseFromIndex(GetParam().index), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseIndex,
    ::testing::Values(
        IndexCase{"MixedDepths", Links({"22/", "23.1/", "23.0.9/", "9/"}), "23.1"},
        IndexCase{"DeeperIsNewer", Links({"24.0/", "24.0.1/"}), "24.0.1"},
        IndexCase{"MoreDigitsWin", Links({"9/", "10/"}), "10"},
        IndexCase{"EqualVersionsKeepTheFirst", Links({"24.0/", "24.0.0/", "024.0/"}), "24.0"},
        IndexCase{"EqualVersionsKeepTheFirstOtherOrder", Links({"024.0/", "24/", "24.0.0/"}),
                  "024.0"},
        IndexCase{"LeadingZerosIgnored", Links({"0010/", "9/"}), "0010"},
        IndexCase{"ZeroComponentsCompareEqualToMissing", Links({"1.0.0.0/", "1/"}), "1.0.0.0"},
        IndexCase{"LaterComponentDecides", Links({"3.10/", "3.9/", "3.2/"}), "3.10"},
        IndexCase{"LongNumbersBeyondIntegers",
                  Links({"99999999999999999999/", "100000000000000000000/"}),
                  "100000000000000000000"},
        IndexCase{"OnlyDirectoryLinksCount",
                  Links({"../", "25", "26.tar.gz/", "v27/", "28/x/", "21/"}), "21"},
        IndexCase{"NoValidRelease", Links({"../", "latest/", "a1/"}), ""},
        IndexCase{"EmptyIndex", "", ""},
        IndexCase{"SingleQuotesDoNotMatch", "<a href='30/'>30</a> <a href=\"4/\">", "4"},
        IndexCase{"LinksAnywhereInTheText", "href=\"5/\"href=\"6/\"", "6"}),
    [](const ::testing::TestParamInfo<IndexCase>& info) { return info.param.name; });

// GoogleTest builds a new fixture object for each test, so a password stored in one session cannot
// reach another test.
class SubscriptionSession : public ::testing::Test {
 protected:
  WizardSession wizard_;
};

using CollectRedactionsTest = SubscriptionSession;

TEST_F(CollectRedactionsTest, ExtraThenRequestThenAdminPassword) {
  {
    // The block ends the locked access before CollectRedactions reads the same session.
    LockedSessionState state(wizard_);
    state->admin_password = "AdminPass123";
  }
  // The extra member "other" shows that unrelated request fields do not end up among the
  // redactions.
  const RepositoryRequest request =
      Request(R"({"repository_login":"alice","repository_password":"pw","other":"x"})");
  EXPECT_THAT(CollectRedactions(wizard_, request, {"typed-login", "typed-pw"}),
              ElementsAre("typed-login", "typed-pw", "alice", "pw", "AdminPass123"));
}

// An empty string occurs at each position of a text and is useless as a search term, so it must
// not be listed. The number 42 is dropped as well instead of being turned into text. The admin
// password was not set here and adds no entry either.
TEST_F(CollectRedactionsTest, EmptyAndNonTextFieldsAreLeftOut) {
  const RepositoryRequest request =
      Request(R"({"repository_login":"","repository_password":42})");
  EXPECT_THAT(CollectRedactions(wizard_, request, {}), IsEmpty());
  const RepositoryRequest only_password = Request(R"({"repository_password":"pw"})");
  EXPECT_THAT(CollectRedactions(wizard_, only_password, {"x"}), ElementsAre("x", "pw"));
}

// A session on a real codec with a stand-in curl first on PATH.
class ReleaseDiscovery : public SubscriptionSession {
 protected:
  // Runs one discovery and returns the release. The secrets are what the step output must hide,
  // while the configuration is what curl receives on standard input. They are separate arguments,
  // so a test can redact text that is not a credential.
  std::string Discover(bool dry_run, const std::vector<std::string>& secrets,
                       const std::string& config) {
    SetupContext setup(dry_run);
    SessionContext ctx{setup, wizard_, true, host_.root() / "marker", host_.root() / "admin.conf"};
    SessionStepIo io(events_.codec(), ctx, secrets);
    return DiscoverSubscriptionRelease(io, config).value();
  }

  StandinHost host_;
  StepEvents events_;
};

TEST_F(ReleaseDiscovery, CredentialsTravelOnStandardInputAndTheIndexStaysHidden) {
  // The page goes to printf as an argument for '%s', so a percent sign or backslash in it would
  // stay as it is. The extra line on standard error checks that this stream is kept from the
  // output too.
  host_.AddTool("curl", "printf '%s' '" + Links({"23.1/", "24.0.2/", "24/"}) + "'; echo noise >&2");
  const std::string config = CurlCredentialConfig("alice", "pa\"ss");
  // 24.0.2 wins over 24, which counts as 24.0.0, and over 23.1.
  EXPECT_EQ(Discover(false, {"alice", "pa\"ss"}, config), "24.0.2");
  const std::vector<testing::ToolCall> calls = host_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  // Command arguments can be visible to other processes on the host, so the full argument list is
  // checked to hold neither login nor password.
  EXPECT_EQ(calls[0].argv,
            Joined({"curl"}, Joined(kCommon, {"--config", "-",
                                              std::string(kSubscriptionRepositoryBaseUrl)})));
  EXPECT_EQ(calls[0].input, "user = \"alice:pa\\\"ss\"\n");
  // The matcher covers the complete output, so a link from the page or the word "noise" appearing
  // as a further line would fail the test.
  EXPECT_THAT(events_.OutputLines(),
              ElementsAre("Downloading the Norvex Subscription release index from " +
                              std::string(kSubscriptionRepositoryBaseUrl) + ".",
                          "$ curl --fail --silent --show-error --location --proto-redir =https "
                          "--max-time 60 --config - " +
                              std::string(kSubscriptionRepositoryBaseUrl),
                          "Using Norvex Subscription release 24.0.2."));
}

// Standard output stays empty here and the link comes on standard error alone, so finding 31
// proves that both streams are searched.
TEST_F(ReleaseDiscovery, StandardErrorLinesAreReadAsIndexToo) {
  host_.AddTool("curl", "echo '<a href=\"31/\">' >&2");
  EXPECT_EQ(Discover(false, {}, CurlCredentialConfig("a", "b")), "31");
}

TEST_F(ReleaseDiscovery, FailedDownloadIsRefused) {
  // The page holds a valid release on purpose: the exit status must decide, not the text that
  // arrived before the failure. 22 is the status curl uses when --fail meets an HTTP error.
  host_.AddTool("curl", "printf '%s' '" + Links({"24/"}) + "'; echo 'curl: (22) 401' >&2; exit 22");
  try {
    Discover(false, {}, CurlCredentialConfig("a", "b"));
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Unable to retrieve the Norvex Subscription release index.");
  }
  // What curl wrote about the error is held back from the step output as well.
  for (const std::string& line : events_.OutputLines()) EXPECT_THAT(line, Not(HasSubstr("401")));
}

// Here the download succeeds, so the empty result of the parser is what leads to the failure, with
// a message different from that of a failed download.
TEST_F(ReleaseDiscovery, IndexWithoutReleasesIsRefused) {
  host_.AddTool("curl", "printf '%s' '" + Links({"../", "latest/"}) + "'");
  try {
    Discover(false, {}, CurlCredentialConfig("a", "b"));
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "The Norvex Subscription release index contains no valid release.");
  }
}

// The configuration is empty, yet the preview still contains "--config -", so a dry run shows the
// same command as a real run. The returned text is a placeholder and not a version.
TEST_F(ReleaseDiscovery, DryRunPreviewsAndUsesThePlaceholder) {
  host_.AddTool("curl", "exit 0");
  EXPECT_EQ(Discover(true, {}, ""), "newest-release");
  EXPECT_THAT(host_.Calls(), IsEmpty());
  EXPECT_THAT(events_.OutputLines(),
              ElementsAre("Downloading the Norvex Subscription release index from " +
                              std::string(kSubscriptionRepositoryBaseUrl) + ".",
                          "[preview] curl --fail --silent --show-error --location --proto-redir "
                          "=https --max-time 60 --config - " +
                          std::string(kSubscriptionRepositoryBaseUrl)));
}

TEST_F(ReleaseDiscovery, AnnouncementIsRedacted) {
  host_.AddTool("curl", "printf '%s' '" + Links({"24/"}) + "'");
  // The secret is a part of the repository host name, which makes the redaction visible in a line
  // that the step writes itself.
  Discover(false, {"subscription.norvex"}, CurlCredentialConfig("a", "b"));
  const std::vector<std::string> lines = events_.OutputLines();
  // This check must stop the test on an empty list, because the next lines read the first element.
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0], HasSubstr("https://[redacted]"));
  EXPECT_THAT(lines[0], Not(HasSubstr("subscription.norvex")));
}

// Credentials from the browser: who may send them and what a dry run asks for.
class WebCredentials : public SubscriptionSession {
 protected:
  // The loopback flag tells whether the browser runs on this machine. The two paths do not exist,
  // so the gathering of credentials has to work without those files.
  SubscriptionCredentials Gather(bool dry_run, bool loopback, const std::string& request_text) {
    SetupContext setup(dry_run);
    SessionContext ctx{setup, wizard_, loopback, "/nonexistent/marker", "/nonexistent/admin.conf"};
    return GatherSubscriptionCredentials(events_.codec(), Request(request_text), ctx);
  }

  // Catches runtime errors only. A std::invalid_argument is a logic error and passes through, so a
  // refused line break cannot be mistaken for one of the messages compared here.
  std::string FailureOf(bool dry_run, bool loopback, const std::string& request_text) {
    try {
      Gather(dry_run, loopback, request_text);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "no failure";
  }

  StepEvents events_;
};

constexpr const char* kRemoteSentCredentials =
    "Remote browser sessions must not send subscription credentials. They are requested "
    "securely on the norvex-setup terminal.";

// One field is enough for a refusal, and the dry run gives the same answer as the real run. The
// origin of the request must therefore be checked before the dry run returns its empty
// configuration.
TEST_F(WebCredentials, RemoteBrowserMustNotSendCredentialsEvenInADryRun) {
  for (const bool dry_run : {true, false}) {
    for (const char* request : {R"({"repository_password":"pw"})", R"({"repository_login":"a"})",
                                R"({"repository_login":"a","repository_password":"pw"})"}) {
      EXPECT_EQ(FailureOf(dry_run, false, request), kRemoteSentCredentials) << request;
    }
  }
}

// A field that is missing, empty or not text counts as not given. The login 7 therefore fails with
// the same message as no login at all.
TEST_F(WebCredentials, LoopbackRealRunNeedsBothFields) {
  for (const char* request : {R"({})", R"({"repository_login":"a"})",
                              R"({"repository_password":"pw"})",
                              R"({"repository_login":"a","repository_password":""})",
                              R"({"repository_login":7,"repository_password":"pw"})"}) {
    EXPECT_EQ(FailureOf(false, true, request), "Subscription credentials are required.") << request;
  }
}

TEST_F(WebCredentials, LoopbackRealRunBuildsTheConfiguration) {
  // The request text is JSON, so its backslashes are removed once by the parser: the login becomes
  // al"ice and the password p\w. The configuration then escapes both again for curl.
  const SubscriptionCredentials credentials =
      Gather(false, true, R"({"repository_login":"al\"ice","repository_password":"p\\w"})");
  EXPECT_EQ(credentials.login, "al\"ice");
  EXPECT_EQ(credentials.password, "p\\w");
  EXPECT_EQ(credentials.config, "user = \"al\\\"ice:p\\\\w\"\n");
  EXPECT_THAT(events_.OutputLines(), IsEmpty());
}

// The parser turns the escape into a real line break. The configuration is built while the
// credentials are gathered, so the refusal comes before a curl command exists.
TEST_F(WebCredentials, LoopbackRealRunRefusesALineBreakBeforeAnyDownload) {
  EXPECT_THROW(Gather(false, true, R"({"repository_login":"a\nb","repository_password":"pw"})"),
               std::invalid_argument);
}

// The local browser gets no notice, whereas the remote one in the next test is told where the
// prompt would appear.
TEST_F(WebCredentials, DryRunNeedsNoCredentials) {
  EXPECT_EQ(Gather(true, true, "{}").config, "");
  EXPECT_THAT(events_.OutputLines(), IsEmpty());
}

TEST_F(WebCredentials, DryRunRemoteBrowserIsToldWhereTheyWouldBeAsked) {
  EXPECT_EQ(Gather(true, false, "{}").config, "");
  EXPECT_THAT(events_.OutputLines(),
              ElementsAre("Dry run: subscription credentials would be requested on the "
                          "norvex-setup terminal, not in this browser."));
}

TEST_F(WebCredentials, RemoteRealRunWithoutControllingTerminalFails) {
  // A child in a session of its own has no controlling terminal to open.
  testing::ChildProcess child(testing::DetachFromTerminal, [] {
    // The child builds its own session objects and hands back one string: the error text first,
    // then each output line after a bar. The parent can so compare the failure and the browser
    // notice together.
    StepEvents events;
    SetupContext setup(false);
    WizardSession wizard;
    SessionContext ctx{setup, wizard, false, "/nonexistent/marker", "/nonexistent/admin.conf"};
    const RepositoryRequest request;
    std::string outcome;
    try {
      GatherSubscriptionCredentials(events.codec(), request, ctx);
      outcome = "no failure";
    } catch (const std::runtime_error& error) {
      outcome = error.what();
    }
    for (const std::string& line : events.OutputLines()) outcome += "|" + line;
    return outcome;
  });
  EXPECT_EQ(child.Result(),
            "Subscription credentials are required. Re-run norvex-setup from an interactive "
            "terminal, use a local loopback browser session, or choose the community repository."
            "|Subscription credentials are required; prompt is shown on the norvex-setup "
            "terminal.");
}

// The parent plays the user at the terminal while the child gathers the credentials. Both sides
// must alternate: wait for a prompt, type the answer, wait for the next prompt.
TEST_F(WebCredentials, RemoteRealRunAsksOnTheControllingTerminal) {
  testing::PseudoTerminal terminal;
  testing::ChildProcess child([&] { terminal.BecomeControllingTerminal(false); }, [] {
    StepEvents events;
    SetupContext setup(false);
    WizardSession wizard;
    SessionContext ctx{setup, wizard, false, "/nonexistent/marker", "/nonexistent/admin.conf"};
    const RepositoryRequest request;
    const SubscriptionCredentials credentials =
        GatherSubscriptionCredentials(events.codec(), request, ctx);
    return credentials.login + "|" + credentials.password + "|" + credentials.config;
  });
  const std::string shown = testing::ReadUntil(terminal.primary(), "Subscription login: ");
  terminal.Type("bob\"\n");
  testing::ReadUntil(terminal.primary(), "Subscription password: ");
  // The password may be typed only after echo is off. Typed earlier, the terminal itself could
  // repeat it and the last check would fail.
  terminal.AwaitEchoOff();
  terminal.Type("top\\secret\n");
  const std::string after = testing::ReadToEnd(terminal.primary());
  EXPECT_EQ(child.Result(), "bob\"|top\\secret|user = \"bob\\\":top\\\\secret\"\n");
  // The terminal turns each line feed of the program into a carriage return and line feed, hence
  // the doubled line ends.
  EXPECT_EQ(shown,
            "\r\nRemote browser selected the Norvex Subscription repository.\r\n"
            "Enter credentials here; they are not shown or sent in the browser.\r\n"
            "Subscription login: ");
  // This text starts after the password prompt, so an echo of the typed password would be found
  // here.
  EXPECT_THAT(after, Not(HasSubstr("secret")));
}

}  // namespace
}  // namespace norvex
