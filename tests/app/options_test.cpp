// The real norvex-setup binary: its command line, the start-up refusals, the banner, the
// exposure warning and the setup URL. Cases that would get past the start-up checks run
// only under --dry, in a private network namespace, and are stopped once the URL is out.

#include <fcntl.h>
#include <unistd.h>

#include <CLI/Error.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/secret.h"
#include "exec/exec_test_support.h"
#include "program_run.h"

namespace norvex {
namespace {

using testing::ProgramOptions;
using testing::ProgramResult;
using testing::RunProgram;
using testing::kBinary;

// Both banners below spell out the same version, so the three constants have to change together.
constexpr const char kVersion[] = "26.0.0~pre1921.485353610";
constexpr const char kBanner[] = "Norvex Setup Wizard 26.0.0~pre1921.485353610\n";
constexpr const char kDryBanner[] = "Norvex Setup Wizard 26.0.0~pre1921.485353610 [dry-run]\n";
// Compared as the complete standard error of a run, so a single changed character fails the cases
// that use it.
constexpr const char kRootRefusal[] =
    "Fatal: norvex-setup must be run as root. Use --dry to print the commands without "
    "executing them.\n";
// Serves both as the text a run is stopped at and as the marker UrlOf searches for, including the
// trailing space.
constexpr const char kUrlLine[] = "Open this URL in your browser: ";
// Counted after percent-decoding; the encoded token in the URL may be longer.
constexpr int kUrlTokenLength = 32;

// CLI11's exit codes for the kinds of command-line error the option table produces.
constexpr int kValueCheckCode = static_cast<int>(CLI::ExitCodes::ValidationError);
// Written as a plain number to pin the exit status a caller of the program sees. The assertions
// below stop the build if CLI11 numbers these errors differently.
constexpr int kMissingNeededCode = 107;
constexpr int kExcludedCode = 108;
static_assert(kMissingNeededCode == static_cast<int>(CLI::ExitCodes::RequiresError));
static_assert(kExcludedCode == static_cast<int>(CLI::ExitCodes::ExcludesError));

// Text, not a number, because it becomes part of setpriv's arguments; it is used as both user and
// group.
constexpr const char kNobody[] = "65534";

std::string Warning(const std::string& address, int port) {
  const std::string p = std::to_string(port);
  return "Warning: listening on " + address +
         " instead of the default 127.0.0.1. The setup wizard executes privileged commands as "
         "root and speaks plain HTTP, so the setup token in the URL is the only access "
         "control; only do this on a trusted network.\nConsider forwarding the port over SSH "
         "instead, which keeps the wizard on loopback and encrypts the connection:\n  ssh -L " +
         p + ":127.0.0.1:" + p + " root@<this-host>\n";
}

// The head is taken by value, so callers can pass a braced list and the copy can be extended and
// returned. The order matters, as these vectors are command lines.
std::vector<std::string> Concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

bool IsRoot() { return ::geteuid() == 0; }

// The binary as a normal user may run it even where a directory above it is closed to
// others: it is executed through a descriptor opened here, which every child inherits.
std::string BinaryForNormalUser() {
  // Opened once and kept open for the life of the test program. With close-on-exec the descriptor
  // would vanish when setpriv starts, and its /proc/self/fd path would lead nowhere.
  static const int fd = ::open(kBinary, O_RDONLY);  // deliberately not close-on-exec
  // The self in the path is resolved by the process that executes it, so descriptor 5 becomes
  // "/proc/self/fd/5" in the child. If the open failed, the ordinary path is tried instead.
  return fd < 0 ? std::string(kBinary) : "/proc/self/fd/" + std::to_string(fd);
}

// As root, drops to nobody first; anyone else already is a normal user.
std::vector<std::string> AsNormalUser(const std::vector<std::string>& args) {
  if (!IsRoot()) return Concat({kBinary}, args);
  // The user, the group and the supplementary groups are all dropped, so no group right of root
  // remains to change a result.
  return Concat({"/usr/bin/setpriv", std::string("--reuid=") + kNobody,
                 std::string("--regid=") + kNobody, "--clear-groups", BinaryForNormalUser()},
                args);
}

// A network namespace of its own: whatever the wizard listens on is reachable from nowhere.
std::vector<std::string> InPrivateNetwork(const std::vector<std::string>& command) {
  // Creating the namespace needs root, so tests that use this skip themselves otherwise. Wrapped
  // around AsNormalUser, it makes the namespace first and drops to nobody afterwards.
  return Concat({"/usr/bin/unshare", "--net"}, command);
}

// The binary always comes first, so the result can be put behind another command's arguments by
// the wrappers above.
std::vector<std::string> Program(const std::vector<std::string>& args) {
  return Concat({kBinary}, args);
}

// ---------------------------------------------------------------------------------------
// Help and version.

TEST(OptionsTest, VersionPrintsTheVersionStringAlone) {
  const ProgramResult result = RunProgram(Program({"--version"}));
  EXPECT_EQ(result.exit_code, 0);
  // The exact match also shows that no banner is printed for this option.
  EXPECT_EQ(result.out, std::string(kVersion) + "\n");
  EXPECT_EQ(result.err, "");
}

// The option column of each help line that starts with an option ("-p,--port").
std::vector<std::string> ListedOptions(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    // Exactly two spaces and a hyphen mark an option line; headings and more deeply indented
    // description lines do not match.
    if (!line.starts_with("  -")) continue;
    // The search starts behind the indentation, which would otherwise match at once. For "
    // -p,--port INT" it ends at 11, and the 9 characters from 2 on are "-p,--port".
    const std::size_t end = line.find_first_of(" =", 2);
    names.push_back(line.substr(2, end == std::string::npos ? std::string::npos : end - 2));
  }
  return names;
}

// The help names every option the program takes, in its declared order, each with the
// default a run without it uses (the URL tests show those defaults in use), and the version.
TEST(OptionsTest, HelpListsEveryOptionInDeclaredOrderWithTheDefaultsInUse) {
  const ProgramResult result = RunProgram(Program({"--help"}));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  const std::string& help = result.out;
  EXPECT_NE(help.find("Usage: norvex-setup"), std::string::npos) << help;
  // The whole list is compared, so an added, removed or moved option fails here until the
  // expectation is changed too.
  EXPECT_EQ(ListedOptions(help),
            (std::vector<std::string>{"-h,--help", "--version", "-p,--port", "-l,--listen",
                                      "--no-browser", "--dry", "--tui", "--unattended",
                                      "--override-repo-url", "--subscription-credentials",
                                      "--extra-package", "--without-webui",
                                      "--without-tape-support", "--allow-tape-repositories",
                                      "--result-file"}))
      << help;
  for (const auto& [option, shown] : {std::pair{"-p,--port", "=19101"},
                                      std::pair{"-l,--listen", "=127.0.0.1"}}) {
    // The leading line break and spaces anchor the search to the option's own line, so a mention
    // in another description is not taken for it.
    const std::size_t at = help.find(std::string("\n  ") + option);
    ASSERT_NE(at, std::string::npos) << option;
    // Position at is the line break before the line. With at 100 and the next break at 140, this
    // takes 39 characters from 101 on.
    const std::string line = help.substr(at + 1, help.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find(shown), std::string::npos) << line;
  }
  EXPECT_NE(help.find(std::string("\nVersion: ") + kVersion + "\n"), std::string::npos) << help;
}

// ---------------------------------------------------------------------------------------
// Command-line errors: the option library refuses them before anything else happens.

struct ParseErrorCase {
  std::string name;
  std::vector<std::string> args;
  int exit_code;
  // Checked one by one as substrings, so neither their order nor the library's wording around them
  // matters.
  std::vector<std::string> mentions;  // option names the library's message must name
};

// GoogleTest finds this overload through the type's namespace and prints the case name in failures
// in place of the object's bytes.
void PrintTo(const ParseErrorCase& c, std::ostream* os) { *os << c.name; }

class ParseErrorTest : public ::testing::TestWithParam<ParseErrorCase> {};

TEST_P(ParseErrorTest, RefusedByTheOptionLibraryBeforeTheBanner) {
  const ParseErrorCase& c = GetParam();
  // Runs as whatever user runs the tests, without a namespace, because these command lines are
  // refused before the program does anything that needs either.
  const ProgramResult result = RunProgram(Program(c.args));
  EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
  // Empty standard output is the proof that the banner had not been printed yet.
  EXPECT_EQ(result.out, "");
  for (const std::string& mention : c.mentions) {
    EXPECT_NE(result.err.find(mention), std::string::npos) << mention << " in " << result.err;
  }
  // The library's hint line names --help.
  EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
}

using Args = std::vector<std::string>;

// Ports 0 and 65536 lie just outside the valid range. The tape pairs also carry --unattended,
// which both options need, so that the exclusion is the one rule they break. The names become test
// names, so they must be unique and hold only characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Options, ParseErrorTest,
    ::testing::Values(
        ParseErrorCase{"PortZero", Args{"--port", "0"}, kValueCheckCode, {"--port"}},
        ParseErrorCase{"Port65536", Args{"-p", "65536"}, kValueCheckCode, {"--port"}},
        ParseErrorCase{"PortNotANumber", Args{"--port", "http"}, kValueCheckCode, {"--port"}},
        // Every exclusion, in both orders.
        ParseErrorCase{"TuiThenListen", Args{"--tui", "--listen", "::1"}, kExcludedCode, {"--tui", "--listen"}},
        ParseErrorCase{"ListenThenTui", Args{"-l", "::1", "--tui"}, kExcludedCode, {"--tui", "--listen"}},
        ParseErrorCase{"UnattendedThenPort", Args{"--unattended", "--port", "8080"}, kExcludedCode, {"--unattended", "--port"}},
        ParseErrorCase{"PortThenUnattended", Args{"-p", "8080", "--unattended"}, kExcludedCode, {"--unattended", "--port"}},
        ParseErrorCase{"UnattendedThenListen", Args{"--unattended", "--listen", "127.0.0.1"}, kExcludedCode, {"--unattended", "--listen"}},
        ParseErrorCase{"ListenThenUnattended", Args{"--listen", "127.0.0.1", "--unattended"}, kExcludedCode, {"--unattended", "--listen"}},
        ParseErrorCase{"UnattendedThenNoBrowser", Args{"--unattended", "--no-browser"}, kExcludedCode, {"--unattended", "--no-browser"}},
        ParseErrorCase{"NoBrowserThenUnattended", Args{"--no-browser", "--unattended"}, kExcludedCode, {"--unattended", "--no-browser"}},
        ParseErrorCase{"TuiThenUnattended", Args{"--tui", "--unattended"}, kExcludedCode, {"--unattended", "--tui"}},
        ParseErrorCase{"UnattendedThenTui", Args{"--unattended", "--tui"}, kExcludedCode, {"--unattended", "--tui"}},
        ParseErrorCase{"WithoutTapeThenAllowTape",
                       Args{"--without-tape-support", "--allow-tape-repositories", "--unattended"},
                       kExcludedCode, {"--without-tape-support", "--allow-tape-repositories"}},
        ParseErrorCase{"AllowTapeThenWithoutTape",
                       Args{"--unattended", "--allow-tape-repositories", "--without-tape-support"},
                       kExcludedCode, {"--without-tape-support", "--allow-tape-repositories"}},
        ParseErrorCase{"ExclusionHoldsUnderDry", Args{"--dry", "--tui", "--unattended"}, kExcludedCode, {"--tui"}},
        // Every option that needs --unattended, alone and next to another mode.
        ParseErrorCase{"ExtraPackageAlone", Args{"--extra-package", "foo"}, kMissingNeededCode, {"--extra-package", "--unattended"}},
        ParseErrorCase{"OverrideRepoUrlAlone", Args{"--override-repo-url", "https://example.org/EL_9"}, kMissingNeededCode, {"--override-repo-url", "--unattended"}},
        ParseErrorCase{"WithoutWebuiAlone", Args{"--without-webui"}, kMissingNeededCode, {"--without-webui", "--unattended"}},
        ParseErrorCase{"WithoutTapeAlone", Args{"--without-tape-support"}, kMissingNeededCode, {"--without-tape-support", "--unattended"}},
        ParseErrorCase{"AllowTapeAlone", Args{"--allow-tape-repositories"}, kMissingNeededCode, {"--allow-tape-repositories", "--unattended"}},
        ParseErrorCase{"ExtraPackageWithTui", Args{"--tui", "--extra-package", "foo"}, kMissingNeededCode, {"--extra-package", "--unattended"}},
        ParseErrorCase{"WithoutWebuiUnderDry", Args{"--dry", "--without-webui"}, kMissingNeededCode, {"--without-webui", "--unattended"}}),
    [](const ::testing::TestParamInfo<ParseErrorCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// A normal user without --dry: the banner, then the address checks, then the root refusal.
// A command line that reaches the root refusal has passed the option library.

struct NormalUserCase {
  std::string name;
  std::vector<std::string> args;
  // The complete standard error, not a part of it: a warning, if expected, directly followed by
  // the one refusal.
  std::string err;
};

void PrintTo(const NormalUserCase& c, std::ostream* os) { *os << c.name; }

class NormalUserTest : public ::testing::TestWithParam<NormalUserCase> {};

TEST_P(NormalUserTest, BannerThenOneFailureAndExitOne) {
  const NormalUserCase& c = GetParam();
  // No --dry is given, so the drop to nobody is what makes the root refusal certain when the tests
  // themselves run as root.
  const ProgramResult result = RunProgram(AsNormalUser(c.args));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner);
  EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, NormalUserTest,
    ::testing::Values(
        NormalUserCase{"NoOptions", Args{}, kRootRefusal},
        NormalUserCase{"TuiWithPortAndNoBrowser", Args{"--tui", "-p", "8080", "--no-browser"}, kRootRefusal},
        NormalUserCase{"UnattendedWithItsOptions",
                       Args{"--unattended", "--extra-package", "a", "--extra-package", "b",
                            "--override-repo-url", "https://example.org/EL_9", "--without-webui",
                            "--without-tape-support"},
                       kRootRefusal},
        NormalUserCase{"UnattendedAllowingTapeRepositories", Args{"--unattended", "--allow-tape-repositories"}, kRootRefusal},
        NormalUserCase{"LocalhostIsLoopback", Args{"--listen", "localhost"}, kRootRefusal},
        NormalUserCase{"LoopbackNetwork", Args{"--listen", "127.1.2.3"}, kRootRefusal},
        NormalUserCase{"Ipv6Loopback", Args{"--listen", "::1"}, kRootRefusal},
        NormalUserCase{"AnyIpv4Warns", Args{"--listen", "0.0.0.0"}, Warning("0.0.0.0", 19101) + kRootRefusal},
        NormalUserCase{"AnyIpv6Warns", Args{"-l", "::", "-p", "2000"}, Warning("::", 2000) + kRootRefusal},
        // An IPv6 socket cannot bind an IPv4-mapped address: refused, with the IPv4 form.
        NormalUserCase{"MappedLoopbackIsRefused", Args{"--listen", "::ffff:127.0.0.1"},
                       "Fatal: invalid listen address: ::ffff:127.0.0.1 is an IPv4-mapped IPv6 address; use --listen 127.0.0.1 instead\n"},
        NormalUserCase{"MappedAnyIsRefused", Args{"--listen", "::ffff:0.0.0.0"},
                       "Fatal: invalid listen address: ::ffff:0.0.0.0 is an IPv4-mapped IPv6 address; use --listen 0.0.0.0 instead\n"},
        NormalUserCase{"MappedLanAddressIsRefused", Args{"--listen", "::FFFF:c0a8:10a"},
                       "Fatal: invalid listen address: ::FFFF:c0a8:10a is an IPv4-mapped IPv6 address; use --listen 192.168.1.10 instead\n"},
        NormalUserCase{"CompatibleLookingAddressIsIpv6", Args{"--listen", "::127.0.0.1"}, Warning("::127.0.0.1", 19101) + kRootRefusal},
        NormalUserCase{"LanAddressWarns", Args{"--listen", "192.168.1.10", "--port", "65535"}, Warning("192.168.1.10", 65535) + kRootRefusal},
        // The address is checked after the banner and before the root check.
        NormalUserCase{"UpperCaseLocalhostIsNotMapped", Args{"--listen", "LOCALHOST"}, "Fatal: invalid listen address: LOCALHOST\n"},
        NormalUserCase{"HostNameIsNotResolved", Args{"--listen", "example.org"}, "Fatal: invalid listen address: example.org\n"},
        NormalUserCase{"BracketedIpv6IsNoAddress", Args{"--listen", "[::1]"}, "Fatal: invalid listen address: [::1]\n"},
        NormalUserCase{"EmptyAddress", Args{"--listen", ""}, "Fatal: invalid listen address: \n"}),
    [](const ::testing::TestParamInfo<NormalUserCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// The web wizard under --dry: banner, warning, URL.

// Reverses the percent-encoding of the URL's token; fails the test on anything but
// unreserved characters and upper-case %XX escapes.
std::string DecodeToken(const std::string& encoded) {
  // Upper-case digits only, so an escape such as %2f is reported as a failure. A character's
  // position in the string is its value.
  static const std::string kHex = "0123456789ABCDEF";
  std::string token;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '%') {
      // Two characters must follow the percent sign. For "%2" the size is 2 and i + 2 is 2, so the
      // escape is cut short. The failure is recorded without leaving the test, since ASSERT macros
      // cannot be used in a function that returns a value.
      if (i + 2 >= encoded.size()) {
        ADD_FAILURE() << "truncated escape in " << encoded;
        break;
      }
      const std::size_t high = kHex.find(encoded[i + 1]);
      const std::size_t low = kHex.find(encoded[i + 2]);
      EXPECT_TRUE(high != std::string::npos && low != std::string::npos) << encoded;
      // Leaves before npos could enter the arithmetic below; the failure is already recorded.
      if (high == std::string::npos || low == std::string::npos) break;
      // For "%2B" high is 2 and low is 11, so 2 * 16 + 11 gives 43, the plus sign.
      const char decoded = static_cast<char>(high * 16 + low);
      // A letter or digit that arrives escaped, such as %41 for A, fails the test. The cast is
      // needed because isalnum is undefined for negative char values.
      EXPECT_EQ(std::isalnum(static_cast<unsigned char>(decoded)), 0)
          << "needlessly encoded " << decoded << " in " << encoded;
      token += decoded;
      // Skips the two digits; the loop's own increment steps over the percent sign.
      i += 2;
    } else {
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ||
                  c == '_' || c == '~')
          << "unencoded " << c << " in " << encoded;
      token += c;
    }
  }
  return token;
}

struct WebUrlCase {
  std::string name;
  std::vector<std::string> args;
  // Everything up to and including "token=", because the token itself differs from run to run and
  // is checked on its own.
  std::string url_before_token;
  std::string warning;  // empty: none expected
};

void PrintTo(const WebUrlCase& c, std::ostream* os) { *os << c.name; }

class WebUrlTest : public ::testing::TestWithParam<WebUrlCase> {};

TEST_P(WebUrlTest, PrintsTheUrlForTheListenAddress) {
  if (!IsRoot()) GTEST_SKIP() << "a private network namespace needs root";
  const WebUrlCase& c = GetParam();
  ProgramOptions options;
  // The wizard would go on serving after printing the URL, so the run is ended at this line.
  options.stop_at_line = kUrlLine;
  const ProgramResult result =
      RunProgram(InPrivateNetwork(Program(Concat({"--dry", "--no-browser"}, c.args))), options);

  // The three parts are joined without a gap, so any output between the banner and the URL line
  // fails the test.
  const std::string head = std::string(kDryBanner) + kUrlLine + c.url_before_token;
  // An ASSERT, because the token is cut out below at the length of this prefix, which means
  // nothing if the prefix is absent.
  ASSERT_EQ(result.out.substr(0, head.size()), head) << result.out << result.err;
  const std::size_t token_end = result.out.find('\n', head.size());
  ASSERT_NE(token_end, std::string::npos);
  const std::string token = DecodeToken(result.out.substr(head.size(), token_end - head.size()));
  // A failure here does not stop the test, so the alphabet check still runs and shows the token.
  EXPECT_EQ(token.size(), static_cast<std::size_t>(kUrlTokenLength)) << token;
  for (const char ch : token) {
    EXPECT_NE(kSecretAlphabet.find(ch), std::string_view::npos) << token;
  }
  // A warning has to open the standard error, though other text may follow it. Without one, the
  // word itself must not occur anywhere.
  if (c.warning.empty()) {
    EXPECT_EQ(result.err.find("Warning:"), std::string::npos) << result.err;
  } else {
    EXPECT_EQ(result.err.substr(0, c.warning.size()), c.warning) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, WebUrlTest,
    ::testing::Values(
        WebUrlCase{"Default", Args{}, "http://127.0.0.1:19101/?token=", ""},
        WebUrlCase{"LocalhostBecomesLoopback", Args{"--listen", "localhost", "-p", "8080"}, "http://127.0.0.1:8080/?token=", ""},
        WebUrlCase{"LoopbackNetworkAsGiven", Args{"--listen", "127.1.2.3"}, "http://127.1.2.3:19101/?token=", ""},
        WebUrlCase{"Ipv6LoopbackBracketed", Args{"--listen", "::1", "--port", "1"}, "http://[::1]:1/?token=", ""},
        WebUrlCase{"AnyIpv4ShowsLoopback", Args{"--listen", "0.0.0.0"}, "http://127.0.0.1:19101/?token=", Warning("0.0.0.0", 19101)},
        WebUrlCase{"AnyIpv6ShowsIpv6Loopback", Args{"--listen", "::", "--port", "65535"}, "http://[::1]:65535/?token=", Warning("::", 65535)},
        WebUrlCase{"LinkLocalBracketed", Args{"--listen", "fe80::1"}, "http://[fe80::1]:19101/?token=", Warning("fe80::1", 19101)}),
    [](const ::testing::TestParamInfo<WebUrlCase>& info) { return info.param.name; });

// The listening sockets of the process's network namespace, as "address:port" in the
// kernel's hexadecimal notation.
bool ListensOn(pid_t pid, const std::string& hex_address_and_port) {
  // The kernel's code for a listening socket in this table; a connection on the same local port
  // carries another state and is not counted.
  constexpr const char kListenState[] = "0A";
  // Going through the process's own /proc entry shows the sockets of its private namespace, not
  // those of the test. The tcp table holds IPv4 sockets only.
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    // The first four columns are enough; the rest of the line is ignored.
    fields >> slot >> local >> remote >> state;
    if (local == hex_address_and_port && state == kListenState) return true;
  }
  return false;
}

// Not yet ended (a zombie has state Z in /proc/<pid>/stat).
bool IsRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // No readable line means that the process is gone and has been reaped.
  if (!std::getline(stat, line)) return false;
  // The program name stands in parentheses and may itself contain spaces or a closing parenthesis,
  // so the last one is searched for.
  const std::size_t after_name = line.rfind(')');
  // The state letter follows the parenthesis and one space. In "42 (norvex) S 1" the parenthesis
  // is at 10 and the S at 12; the length check guards the access to it.
  return after_name != std::string::npos && after_name + 2 < line.size() &&
         line[after_name + 2] != 'Z';
}

TEST(WebWizardTest, LocalhostServesOnIpv4Loopback) {
  if (!IsRoot()) GTEST_SKIP() << "a private network namespace needs root";
  constexpr const char kLoopbackPort19101[] = "0100007F:4A9D";
  bool listening = false;
  ProgramOptions options;
  options.stop_at_line = kUrlLine;
  options.on_line = [&](pid_t pid, const std::string&) {
    // The URL is printed before the server starts; wait until it listens or is gone.
    while (!listening && IsRunning(pid)) {
      // The running check in the loop condition ends the wait if the wizard fails to start, so the
      // test then fails on listening and does not hang.
      listening = ListensOn(pid, kLoopbackPort19101);
      if (!listening) ::usleep(10000);
    }
  };
  const ProgramResult result = RunProgram(
      InPrivateNetwork(Program({"--dry", "--no-browser", "--listen", "localhost"})), options);
  EXPECT_TRUE(listening) << result.out << result.err;
  EXPECT_EQ(result.err.find("Warning:"), std::string::npos) << result.err;
}

TEST(WebWizardTest, DryRunAsNormalUserSkipsRootAndToolChecks) {
  if (!IsRoot()) GTEST_SKIP() << "a private network namespace needs root";
  ProgramOptions options;
  options.stop_at_line = kUrlLine;
  // unshare and setpriv are called by absolute path, so the wrappers still start with an empty
  // PATH.
  options.environment["PATH"] = "";  // not one start-up tool can be found
  const ProgramResult result =
      RunProgram(InPrivateNetwork(AsNormalUser({"--dry", "--no-browser"})), options);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // token behind it is left out.
  EXPECT_EQ(result.out.rfind(std::string(kDryBanner) + kUrlLine + "http://127.0.0.1:19101/?token=", 0), 0u)
      << result.out << result.err;
  EXPECT_EQ(result.err.find("Fatal:"), std::string::npos) << result.err;
}

// No stop line is set, as the program is expected to end by itself with its own exit status.
TEST(WebWizardTest, ServerThatCannotListenIsFatal) {
  if (!IsRoot()) GTEST_SKIP() << "a private network namespace needs root";
  // Port 80 is privileged in the fresh namespace too, so a normal user cannot bind it.
  const ProgramResult result =
      RunProgram(InPrivateNetwork(AsNormalUser({"--dry", "--no-browser", "--port", "80"})));
  EXPECT_EQ(result.exit_code, 1);
  // The URL is already out when listening fails, so standard output looks the same as in a
  // successful start.
  EXPECT_EQ(result.out.rfind(std::string(kDryBanner) + kUrlLine + "http://127.0.0.1:80/?token=", 0), 0u)
      << result.out;
  EXPECT_EQ(result.err.rfind("Fatal: ", 0), 0u) << result.err;
  // One line break means one line: the fatal message and nothing after it.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

// ---------------------------------------------------------------------------------------
// The browser launcher: a child process that opens the URL with a context of its own,
// which is never a dry run, and says so on standard error when no launcher worked.

std::string UrlOf(const std::string& out) {
  // Gives empty text when the URL line is absent, which lets callers tell a run that never got
  // that far from one with a URL.
  const std::size_t start = out.find(kUrlLine);
  if (start == std::string::npos) return {};
  const std::size_t begin = start + std::string_view(kUrlLine).size();
  // The subtraction turns the position of the line break into a length. If there is no line break
  // yet, the length is still huge and substr stops at the end of the text.
  return out.substr(begin, out.find('\n', begin) - begin);
}

// A file that does not exist yet reads as empty, so the polling loop below can call this before
// the launcher has run.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

TEST(BrowserLauncherTest, OpensThePageOfTheUrlAsOneArgumentEvenUnderDry) {
  if (!IsRoot()) GTEST_SKIP() << "a private network namespace needs root";
  // Only a bound for a launcher that never runs; nothing here depends on speed.
  constexpr int kPollsBeforeGivingUp = 6000;
  testing::TempDir dir;
  const std::filesystem::path opened = dir.path() / "opened";
  // Records how many arguments it got, each of them and the page, then a closing mark.
  dir.WriteFile("bin/xdg-open",
                "#!/bin/sh\n{ printf '%s\\n' \"$#\" \"$@\"; /bin/cat \"${1#file://}\"; echo end; } > '" +
                    opened.string() + "'\n",
                0755);
  ProgramOptions options;
  options.environment["PATH"] = (dir.path() / "bin").string();
  options.stop_at_line = kUrlLine;
  options.on_line = [&](pid_t, const std::string&) {
    // Waiting for the closing mark, not just for the file, keeps a half-written record from being
    // read. 6000 polls of 10 ms bound the wait at about a minute.
    for (int i = 0; i < kPollsBeforeGivingUp && !ReadFile(opened).ends_with("\nend\n"); ++i) {
      ::usleep(10000);
    }
  };
  const ProgramResult result =
      RunProgram(InPrivateNetwork(Program({"--dry", "--port", "8080"})), options);
  const std::string url = UrlOf(result.out);
  // Done before the first ASSERT, which would leave the test at once and the page on disk.
  testing::RemoveRedirectPageFor(url);
  ASSERT_EQ(url.rfind("http://127.0.0.1:8080/?token=", 0), 0u) << result.out;
  std::istringstream record(ReadFile(opened));
  std::string count, page_url;
  // The order of reading follows the script: the first line is the count, the second the single
  // argument, and what remains in the stream is the page.
  std::getline(record, count);
  std::getline(record, page_url);
  EXPECT_EQ(count, "1");
  // The launcher gets the address of a local page and not the URL with its token; the directory
  // between the two fixed parts varies, so just the ends are compared.
  EXPECT_TRUE(page_url.starts_with("file:///tmp/norvex-setup-") && page_url.ends_with("/setup.html"))
      << page_url;
  const std::string page(std::istreambuf_iterator<char>(record), {});
  // The page sends the browser on to exactly the URL printed on standard output, with no delay.
  EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"0; url=" + url + "\">"),
            std::string::npos)
      << page;
  // The closing tag right before the mark shows that the page was complete when the launcher read
  // it.
  EXPECT_TRUE(page.ends_with("</html>\nend\n")) << page;
  EXPECT_EQ(result.err.find("Could not"), std::string::npos) << result.err;
}

TEST(BrowserLauncherTest, WithoutALauncherTellsTheUserToOpenTheUrl) {
  if (!IsRoot()) GTEST_SKIP() << "a private network namespace needs root";
  testing::TempDir dir;
  ProgramOptions options;
  // The fresh directory is left empty, so the search for a launcher finds nothing.
  options.environment["PATH"] = dir.path().string();  // no launcher at all
  options.stop_at_line = "Open this URL manually: ";
  // The awaited line is part of the failure message, which goes to standard error and not to
  // standard output.
  options.stop_on_stderr = true;
  const ProgramResult result = RunProgram(InPrivateNetwork(Program({"--dry"})), options);
  const std::string url = UrlOf(result.out);
  testing::RemoveRedirectPageFor(url);
  ASSERT_FALSE(url.empty()) << result.out;
  // The URL in the message has to be the same as the one printed earlier, token included.
  EXPECT_NE(result.err.find("Could not open browser automatically.\nOpen this URL manually: " +
                            url + "\n"),
            std::string::npos)
      << result.err;
}

// ---------------------------------------------------------------------------------------
// Root without --dry: the host identity and the start-up tools, on a stand-in host. Each
// case runs in its own mount namespace where the stand-in os-release is bound over the
// real one, with a PATH of stand-in tools only. Every case is refused before anything runs.

constexpr const char kDebian[] = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n";
// Neither this id nor the next one names a package manager family directly in the way "debian"
// might; ID_LIKE lists the related distributions.
constexpr const char kRocky[] = "ID=\"rocky\"\nID_LIKE=\"rhel centos fedora\"\nVERSION_ID=\"9.4\"\n";
constexpr const char kLeap[] = "ID=\"opensuse-leap\"\nID_LIKE=\"suse opensuse\"\nVERSION_ID=\"15.6\"\n";
// Has no ID_LIKE, so the cases that use it depend on the package managers found in PATH.
constexpr const char kUnknownDistribution[] = "ID=plainos\nVERSION_ID=1\n";

// The order counts: the expected messages list missing tools in this sequence, and
// StartupToolsWithout keeps it.
const std::vector<std::string> kStartupTools = {"bash", "curl",      "install", "chown",
                                                "systemctl", "su", "sh",      "rm"};

std::vector<std::string> StartupToolsWithout(const std::vector<std::string>& left_out) {
  std::vector<std::string> tools;
  for (const std::string& tool : kStartupTools) {
    if (std::find(left_out.begin(), left_out.end(), tool) == left_out.end()) tools.push_back(tool);
  }
  return tools;
}

// Each name brings its own leading space, as in " curl su", because the fixed text ends right at
// the colon.
std::string MissingTools(const std::string& names) {
  return "Fatal: required tool(s) not found in PATH:" + names +
         "\nInstall the missing tool(s) and try again.\n";
}

constexpr const char kNoPackageManager[] =
    "Fatal: No supported package manager (apt-get, dnf, yum or zypper) could be determined for "
    "this system.\n";
// Expected where PATH offers tools of two families and the host identity does not decide between
// them.
constexpr const char kAmbiguousPackageManager[] =
    "Fatal: Multiple package manager families were found in PATH. Fix /etc/os-release or make "
    "only the intended family available on PATH.\n";

struct HostCase {
  std::string name;
  std::string os_release;
  // The complete content of the PATH the program sees, so a tool not named here is missing for it.
  std::vector<std::string> tools;
  std::string err;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class StandInHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(StandInHostTest, RefusesToStart) {
  if (!IsRoot()) GTEST_SKIP() << "binding a stand-in os-release needs root";
  const HostCase& c = GetParam();
  testing::TempDir dir;
  const std::string os_release = dir.WriteFile("os-release", c.os_release, 0644).string();
  const std::filesystem::path bin = dir.path() / "bin";
  std::filesystem::create_directories(bin);
  // The scripts do nothing but succeed; being present and executable is all that the start-up
  // checks need from them.
  for (const std::string& tool : c.tools) dir.WriteFile("bin/" + tool, "#!/bin/sh\nexit 0\n", 0755);

  const std::string script =
      "mount --bind \"$1\" /etc/os-release || exit 99; path=$2; shift 2; "
      "exec /usr/bin/env \"PATH=$path\" \"$@\"";
  // The private propagation keeps the bind mount inside the new namespace, so the host's real
  // os-release is untouched. The "sh" behind the script becomes $0, which makes the file path $1.
  const ProgramResult result = RunProgram(
      Concat({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script,
              "sh", os_release, bin.string()},
             Program({"--no-browser"})));
  ASSERT_NE(result.exit_code, 99) << "could not bind the stand-in os-release: " << result.err;
  EXPECT_EQ(result.exit_code, 1);
  // The banner is complete and without the dry-run mark, so the host checks come after it.
  EXPECT_EQ(result.out, kBanner);
  EXPECT_EQ(result.err, c.err);
}

using Tools = std::vector<std::string>;

// The package manager is settled before the tools: the unknown host with an empty PATH reports the
// missing manager and not the missing tools. Rocky with yum but no dnf lacks just rm, so yum is
// enough there. With an empty os-release, dnf alone in PATH settles the family, and all eight
// start-up tools are then listed.
INSTANTIATE_TEST_SUITE_P(
    Hosts, StandInHostTest,
    ::testing::Values(
        HostCase{"DebianWithOnlyAptGet", kDebian, Tools{"apt-get"},
                 MissingTools(" bash curl install chown systemctl su sh rm")},
        HostCase{"DebianMissingCurlAndSu", kDebian,
                 Concat(StartupToolsWithout({"curl", "su"}), {"apt-get"}), MissingTools(" curl su")},
        // The family is trusted: other families' tools do not help.
        HostCase{"DebianWithoutAptGet", kDebian, Concat(kStartupTools, {"dnf", "zypper"}), kNoPackageManager},
        // Only the detected package manager's own tool is required.
        HostCase{"RockyWithYumMissingRm", kRocky, Concat(StartupToolsWithout({"rm"}), {"yum"}), MissingTools(" rm")},
        HostCase{"LeapMissingBashAndZypperPresent", kLeap,
                 Concat(StartupToolsWithout({"bash"}), {"zypper", "apt-get"}), MissingTools(" bash")},
        HostCase{"UnknownDistributionWithTwoFamilies", kUnknownDistribution,
                 Concat(kStartupTools, {"apt-get", "zypper"}), kAmbiguousPackageManager},
        HostCase{"UnknownDistributionWithNothing", kUnknownDistribution, Tools{}, kNoPackageManager},
        HostCase{"EmptyOsReleaseWithOnlyDnf", "", Tools{"dnf"},
                 MissingTools(" bash curl install chown systemctl su sh rm")}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return info.param.name; });

}  // namespace
}  // namespace norvex
