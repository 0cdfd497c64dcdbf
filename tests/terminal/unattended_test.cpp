// The unattended entry's option checks and the choices it hands to the terminal flow.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "exec/setup_context.h"
#include "host/os_info.h"
#include "terminal/terminal_choices.h"
#include "terminal/unattended.h"

namespace norvex {
namespace {

// Hands prepared option sets to the unattended entry and compares the outcome exactly. Refused
// options go through RunUnattendedInstall, where the exit status, standard error and standard
// output are captured and checked together. Host-dependent decisions go through UnattendedChoices,
// which returns filled choices or an empty optional with the reason on standard error. Small
// builders start from default options and change just the fields a case is about, so a refusal can
// be traced to those fields. Output capture has to start before the call and be collected after
// it.
constexpr const char kBadUrl[] =
    "Use an HTTPS --override-repo-url including the distribution path, without credentials, "
    "query parameters or a trailing slash.\n";
// The refusal of a name that no host accepts names it and the rule.
std::string BadPackage(const std::string& shown) {
  // The name is inserted between the quotes unchanged, so an empty name is expected to show as ""
  // and not to be left out of the message.
  return "Invalid extra package name \"" + shown +
         "\": a package name has 1 to 64 characters (letters, digits, \".\", \"_\", \"-\" and "
         "\"+\") and begins with a letter or digit.\n";
}

// One option set that must be refused, with the complete text expected on standard error.
struct RefusalCase {
  // Becomes the suffix of the generated test name, so it must be unique in the suite and hold just
  // letters, digits and underscores.
  const char* name;
  UnattendedOptions options;
  // Compared for equality, not searched for, so a second message printed by a later check would
  // fail the case too.
  std::string message;
};

// Printed readably, so that the discovered test names stay the same from build to build.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Leaves the other options at their defaults. The vector is taken by value and moved, so callers
// can pass a braced list.
UnattendedOptions WithUrls(std::vector<std::string> urls) {
  UnattendedOptions options;
  options.override_repo_urls = std::move(urls);
  return options;
}

UnattendedOptions WithPackages(std::vector<std::string> packages) {
  UnattendedOptions options;
  options.extra_packages = std::move(packages);
  return options;
}

// Contradictory on purpose: consent to tape repositories while tape support is off. The URL and
// package lists stay at their defaults, so the consent check is the one that answers unless a
// caller adds another fault.
UnattendedOptions ConsentWithoutTape() {
  UnattendedOptions options;
  options.install_tape_support = false;
  options.allow_tape_repositories = true;
  return options;
}

class UnattendedRefusal : public testing::TestWithParam<RefusalCase> {};

// Every refusal comes before the flow's logo: nothing on standard output at all.
TEST_P(UnattendedRefusal, PrintsItsMessageAndRunsNothing) {
  SetupContext setup(/*dry_run=*/true);
  UnattendedOptions options = GetParam().options;
  // Both streams are captured separately, because the refusal must reach standard error while
  // standard output stays empty. GoogleTest allows one active capture per stream, so each capture
  // is collected before the expectations run.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  RunRecord record = RunRecord::InMemory(std::chrono::system_clock::now());
  const int status = RunUnattendedInstall(setup, options, record);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, GetParam().message);
  EXPECT_EQ(out, "");
}

// The cases fix the order of the checks: number of URLs, URL form, package names, then consent. A
// case that breaks two rules expects just the earlier rule's message. In package_blank the valid
// "jq" comes first and "a b" is named, so checking goes on past the first entry. The 65-character
// name is one over the limit of 64.
INSTANTIATE_TEST_SUITE_P(
    Checks, UnattendedRefusal,
    testing::Values(
        // Several URLs are refused even when each one alone would be fine, and before
        // the URL check (the second one here is bad too).
        RefusalCase{"two_urls",
                    WithUrls({"https://mirror.example/Debian_12", "http://mirror.example/x"}),
                    "Unattended setup accepts at most one --override-repo-url. Repository "
                    "helpers overwrite their repository definitions.\n"},
        RefusalCase{"trailing_slash", WithUrls({"https://mirror.example/Debian_12/"}), kBadUrl},
        RefusalCase{"bare_host_slash", WithUrls({"https://mirror.example/"}), kBadUrl},
        RefusalCase{"user_info", WithUrls({"https://user@mirror.example/Debian_12"}), kBadUrl},
        RefusalCase{"plain_http", WithUrls({"http://mirror.example/Debian_12"}), kBadUrl},
        RefusalCase{"query", WithUrls({"https://mirror.example/Debian_12?a=b"}), kBadUrl},
        RefusalCase{"upper_case_scheme", WithUrls({"HTTPS://mirror.example/Debian_12"}), kBadUrl},
        // The URL check comes before the package check.
        RefusalCase{"url_before_package",
                    [] {
                      // Plain http and a package name starting with "-" are both refusable; the
                      // expected text is the URL one alone.
                      UnattendedOptions o = WithUrls({"http://mirror.example/x"});
                      o.extra_packages = {"-x"};
                      return o;
                    }(),
                    kBadUrl},
        RefusalCase{"package_option_like", WithPackages({"--reinstall"}), BadPackage("--reinstall")},
        RefusalCase{"package_blank", WithPackages({"jq", "a b"}), BadPackage("a b")},
        RefusalCase{"package_empty", WithPackages({""}), BadPackage("")},
        RefusalCase{"package_slash", WithPackages({"../jq"}), BadPackage("../jq")},
        RefusalCase{"package_too_long", WithPackages({std::string(65, 'a')}),
                    BadPackage(std::string(65, 'a'))},
        RefusalCase{"package_dot", WithPackages({"."}), BadPackage(".")},
        RefusalCase{"package_underscore_first", WithPackages({"_x"}), BadPackage("_x")},
        // The package check comes before the consent check.
        RefusalCase{"package_before_consent",
                    [] {
                      // The consent contradiction is already present, and "a;b" adds a bad package
                      // name, whose message has to win.
                      UnattendedOptions o = ConsentWithoutTape();
                      o.extra_packages = {"a;b"};
                      return o;
                    }(),
                    BadPackage("a;b")},
        RefusalCase{"consent_without_tape", ConsentWithoutTape(),
                    "Repository consent requires tape support to be enabled.\n"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Sets Apt whatever the id is, so a test for another family must overwrite package_manager
// afterwards. The pretty name keeps its default.
OsInfo Host(std::string id, std::string version) {
  OsInfo os;
  os.id = std::move(id);
  os.version_id = std::move(version);
  os.package_manager = PackageManager::Apt;
  return os;
}

TEST(UnattendedChoices, SupportedHostUsesItsCommunityRepository) {
  UnattendedOptions options;
  options.install_webui = false;
  options.install_tape_support = true;
  options.allow_tape_repositories = true;
  options.extra_packages = {"jq", "norvex-traymonitor"};
  testing::internal::CaptureStderr();
  const std::optional<TerminalChoices> choices = UnattendedChoices(Host("debian", "12"), options);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Stops the test here when the choices are empty, since the lines below dereference the
  // optional.
  ASSERT_TRUE(choices);
  // Derived from the host: id "debian" and version "12" give "Debian_12".
  EXPECT_EQ(choices->repo_os_path, "Debian_12");
  EXPECT_EQ(choices->repository, "community");
  EXPECT_EQ(choices->override_url, "");
  EXPECT_FALSE(choices->install_webui);
  EXPECT_TRUE(choices->tape.tape_support);
  EXPECT_TRUE(choices->tape.allow_tape_repositories);
  EXPECT_EQ(choices->extra_packages, (std::vector<std::string>{"jq", "norvex-traymonitor"}));
  EXPECT_TRUE(choices->Redactions().empty());
}

// The host's package manager decides whether a trailing "-" is apt's "remove".
TEST(UnattendedChoices, AptHostRefusesAPackageNameEndingInRemove) {
  {
    UnattendedOptions options;
    // "openssh-server-" satisfies the general rule on characters, length and first letter, so it
    // is the apt rule that refuses it. "jq" before it is valid, and the message names the second
    // entry.
    options.extra_packages = {"jq", "openssh-server-"};
    testing::internal::CaptureStderr();
    const std::optional<TerminalChoices> choices = UnattendedChoices(Host("debian", "12"), options);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Invalid extra package name \"openssh-server-\": on apt hosts a package name has 2 "
              "to 64 characters (lowercase letters, digits, \"+\", \"-\" and \".\"), begins with a "
              "letter or digit and does not end in \"-\".\n");
    EXPECT_FALSE(choices);
  }
  {
    UnattendedOptions options;
    // Plus signs at the end or inside a name must pass on apt, although a trailing "-" does not.
    options.extra_packages = {"g++", "libstdc++6"};
    testing::internal::CaptureStderr();
    const std::optional<TerminalChoices> choices = UnattendedChoices(Host("debian", "12"), options);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(choices);
    EXPECT_EQ(choices->extra_packages, options.extra_packages);
  }
  OsInfo rocky = Host("rocky", "9.4");
  // Host() has set Apt, so this replacement is what moves the case to the non-apt rule. Without it
  // the names would be judged as apt names again.
  rocky.package_manager = PackageManager::Dnf;
  UnattendedOptions options;
  options.extra_packages = {"libstdc++", "gcc-c++"};
  testing::internal::CaptureStderr();
  const std::optional<TerminalChoices> choices = UnattendedChoices(rocky, options);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(choices);
  EXPECT_EQ(choices->extra_packages, options.extra_packages);
}

// With an override URL the host need not be one of the supported platforms.
TEST(UnattendedChoices, OverrideUrlNeedsNoSupportedPlatform) {
  const UnattendedOptions options = WithUrls({"https://mirror.example/Debian_12"});
  testing::internal::CaptureStderr();
  const std::optional<TerminalChoices> choices = UnattendedChoices(Host("plainos", "3"), options);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(choices);
  EXPECT_EQ(choices->override_url, "https://mirror.example/Debian_12");
  // Stays empty because the distribution path is already part of the override URL.
  EXPECT_EQ(choices->repo_os_path, "");
}

TEST(UnattendedChoices, UnsupportedPlatformWithoutOverrideIsRefused) {
  testing::internal::CaptureStderr();
  // The host uses apt like the Debian one, yet it is refused: the package manager alone does not
  // select a repository.
  const std::optional<TerminalChoices> choices =
      UnattendedChoices(Host("linuxmint", "21.3"), UnattendedOptions{});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "No automatically supported repository for this platform. Provide "
            "--override-repo-url including the distribution path.\n");
  EXPECT_FALSE(choices);
}

TEST(UnattendedChoices, RecognisedHostWithoutVersionIsToldWhatIsMissing) {
  // The local variable shares its name with GoogleTest's namespace. The calls to testing::internal
  // still compile, because lookup of a name before "::" ignores variables.
  OsInfo testing = Host("debian", "");
  // The expected message opens with this pretty name and gives the id in parentheses, so both
  // fields have to be set for it to match.
  testing.pretty_name = "Debian GNU/Linux trixie/sid";
  testing::internal::CaptureStderr();
  const std::optional<TerminalChoices> choices = UnattendedChoices(testing, UnattendedOptions{});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Debian GNU/Linux trixie/sid was recognised (ID=debian), but /etc/os-release has no "
            "VERSION_ID (as on a testing or unstable release), so its Norvex repository cannot "
            "be chosen automatically. Provide --override-repo-url including the distribution "
            "path.\n");
  EXPECT_FALSE(choices);
}

}  // namespace
}  // namespace norvex
