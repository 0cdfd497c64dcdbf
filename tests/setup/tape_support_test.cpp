/*
 * Checks how tape support is prepared by running the real decision code against small shell
 * scripts that take the place of the package managers and vendor tools. A test describes a
 * platform with Host, fills a StandinHost with scripts, and calls Prepare, which returns the
 * status, the changed options and the reported lines. The StandinHost must be filled before that
 * call and records which commands ran, so their exact order can be compared. Some scripts leave a
 * marker file in its root that changes the answer of a later query. The last tests check the
 * mapping to vendor commands and the parsing of options directly.
 */
#include "setup/tape_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jansson.h>

#include <memory>
#include <stdexcept>

#include "session/step_request.h"
#include "setup/recording_step_io.h"
#include "setup/standin_host.h"

namespace norvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using norvex::testing::ReportingStepIo;
using norvex::testing::StandinHost;
using Lines = std::vector<std::vector<std::string>>;

// The format ends in a real line break character, unlike the dnf format below, which passes a
// backslash and the letter n.
constexpr const char* kRpmQuery[] = {"rpm", "-qa", "--qf", "%{NAME}\n"};

// Sets the four fields the tests vary and leaves the others of OsInfo at their defaults.
OsInfo Host(std::string id, std::string version, std::string arch, PackageManager pm) {
  OsInfo os;
  os.id = std::move(id);
  os.version_id = std::move(version);
  os.architecture = std::move(arch);
  os.package_manager = pm;
  return os;
}

const std::vector<std::string> kRpm(std::begin(kRpmQuery), std::end(kRpmQuery));
// Both packages are asked for in one query, so a partial answer such as mtx alone has to be
// recognised from the printed names. The backslash and n reach dnf as two characters, and dnf
// makes the line break.
const std::vector<std::string> kDnfRepoquery{"dnf",   "--quiet", "repoquery", "--qf", "%{name}\\n",
                                             "mt-st", "mtx",     "-y"};
const std::vector<std::string> kDnfRefresh{"dnf", "makecache", "--refresh", "-y"};
// On SUSE the search names mtx alone, and its exit status carries the answer, so no list of names
// has to be read.
const std::vector<std::string> kZypperSearch{"zypper", "--non-interactive", "search",
                                             "--match-exact", "--type", "package", "mtx"};
const std::vector<std::string> kZypperRefresh{"zypper", "--non-interactive", "refresh"};

// A dnf host whose repositories offer mt-st only after the vendor repositories were
// enabled (the subscription-manager stand-in leaves a marker behind).
void AddRhelTools(StandinHost& host, const std::string& installed = "bash\n") {
  const std::string marker = (host.root() / "vendor-enabled").string();
  // The text becomes the format of the shell's printf. Callers may pass real line breaks or a
  // backslash with n, as printf prints a line break for both.
  host.AddTool("rpm", "printf '" + installed + "'");
  // A query is called as "dnf --quiet repoquery", so its verb is the second argument. A refresh
  // has makecache as the first and falls through to a silent success. Before the marker exists the
  // query offers mtx only.
  host.AddTool("dnf",
               "case \"$2\" in repoquery) echo mtx; [ -e '" + marker + "' ] && echo mt-st;; esac\n"
               "exit 0");
  // The redirection of an empty command creates the marker file, so later dnf queries also list
  // mt-st.
  host.AddTool("subscription-manager", ": > '" + marker + "'");
}

// What one run left behind. The options are those after the call, because the preparation may
// switch tape support off and still succeed.
struct Prepared {
  int status;
  TapeSupportOptions options;
  std::vector<std::pair<std::string, std::string>> lines;  // said and warned, by stream
};

// Takes the options by value and passes the copy in the result on by reference, so the caller's
// values stay as they were. An exception from the preparation passes through to the test.
Prepared Prepare(const OsInfo& os, TapeSupportOptions options, bool dry_run = false) {
  ReportingStepIo io(dry_run);
  Prepared result{0, options, {}};
  // The status is stored before the lines are copied, and both come from the same run, so the
  // caller sees output that belongs to this status.
  result.status = PrepareTapeSupport(io, os, result.options);
  result.lines = io.lines();
  return result;
}

// Tape support switched off, and apt with consent: one line, and no tool is asked.
TEST(PrepareTapeSupport, ReportsWithoutQueryingAnything) {
  struct Case {
    OsInfo os;
    const char* package_tool;  // present on the host, but never to be run
    TapeSupportOptions options;
    const char* line;
  };
  const Case cases[] = {
      {Host("sles", "15.6", "x86_64", PackageManager::Zypper),
       "zypper",
       {.tape_support = false, .allow_tape_repositories = false},
       "Tape support disabled; norvex-storage-tape will not be installed."},
      {Host("debian", "12", "x86_64", PackageManager::Apt),
       "apt-get",
       {.tape_support = true, .allow_tape_repositories = true},
       "Tape dependencies use the existing repositories on this platform."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StandinHost host;
    // The tool is present so that a call to it would be recorded. The empty call list below then
    // means that it was not asked, not that it could not be found.
    host.AddTool(c.package_tool);
    const Prepared result = Prepare(c.os, c.options);
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.lines, ElementsAre(Pair(c.line, "stdout")));
    EXPECT_THAT(host.Calls(), IsEmpty());
  }
}

// Empty options leave tape support on and consent off. With these package managers the answer is
// then left to the later installation, and the option must still be on afterwards.
TEST(PrepareTapeSupport, AptAndDnfWithoutConsentQueryNothing) {
  for (PackageManager pm : {PackageManager::Apt, PackageManager::Dnf, PackageManager::Yum}) {
    StandinHost host;
    AddRhelTools(host);
    const Prepared result = Prepare(Host("rhel", "9.4", "x86_64", pm), {});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.options.tape_support);
    EXPECT_THAT(result.lines, IsEmpty());
    EXPECT_THAT(host.Calls(), IsEmpty());
  }
}

// Three outcomes are kept apart: status 0 keeps tape support, 104 switches it off but lets the
// setup go on, and 106 ends with status 1 and leaves the option alone. A broken repository must
// not be taken for a missing package, or tape support would vanish without an error.
TEST(PrepareTapeSupport, ZypperWithoutConsentFollowsTheSearchStatus) {
  struct Case {
    int search_status;
    int expected_status;
    bool tape_after;
    std::vector<std::pair<std::string, std::string>> lines;
  };
  const Case cases[] = {
      {0, 0, true, {{"mtx | package", "stdout"}}},
      {104,
       0,
       false,
       // No match is an answer of the search: the warning alone, no failure line.
       {{"mtx | package", "stdout"},
        {"Warning: mtx is not available from the configured SUSE repositories; installing "
         "without tape support. Enable approved dependency repositories explicitly to install "
         "tape support.",
         "stdout"}}},
      {106,
       1,
       true,
       {{"mtx | package", "stdout"},
        {"Command failed (exit 106): zypper --non-interactive search --match-exact --type "
         "package mtx",
         "stderr"},
        {"Cannot query tape dependencies; repair zypper repositories first.", "stderr"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search_status);
    StandinHost host;
    host.AddTool("zypper", "echo 'mtx | package'; exit " + std::to_string(c.search_status));
    const Prepared result = Prepare(Host("sles", "15.6", "x86_64", PackageManager::Zypper), {});
    EXPECT_EQ(result.status, c.expected_status);
    EXPECT_EQ(result.options.tape_support, c.tape_after);
    EXPECT_EQ(result.lines, c.lines);
    // The search runs once in all three cases. Without consent neither a refresh nor a vendor
    // command may follow it.
    EXPECT_EQ(host.CommandLines(), Lines{kZypperSearch});
  }
}

TEST(PrepareTapeSupport, ZypperWithoutConsentDryRunPreviewsTheSearchOnly) {
  StandinHost host;
  // If this script were run, 104 would switch tape support off. The option still being on
  // therefore confirms, besides the empty call list, that the preview made no decision.
  host.AddTool("zypper", "exit 104");
  const Prepared result =
      Prepare(Host("sles", "15.6", "x86_64", PackageManager::Zypper), {}, /*dry_run=*/true);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.options.tape_support);
  EXPECT_THAT(
      result.lines,
      ElementsAre(
          Pair("[preview] zypper --non-interactive search --match-exact --type package mtx",
               "stdout"),
          Pair("Dry run: tape dependency availability was not checked.", "stdout")));
  EXPECT_THAT(host.Calls(), IsEmpty());
}

// The platform has no vendor mapping and its dnf script offers mtx alone, so going past the rpm
// query would end in an exception. The package mtx-extra shows that a longer name beside the
// wanted ones does no harm.
TEST(PrepareTapeSupport, InstalledDependenciesNeedOnlyTheRpmQuery) {
  StandinHost host;
  AddRhelTools(host, "bash\\nmt-st\\nmtx\\nmtx-extra\\n");
  const Prepared result = Prepare(Host("rhel", "8.9", "x86_64", PackageManager::Dnf),
                                  {.tape_support = true, .allow_tape_repositories = true});
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.lines, IsEmpty());
  EXPECT_EQ(host.CommandLines(), Lines{kRpm});
}

// Consent allows a refresh first and vendor repositories only if that does not help. The rpm
// script lists bash and dnf offers mtx, so mt-st is missing in the first two rounds. The vendor
// script then creates the marker, and the third round finds both.
TEST(PrepareTapeSupport, ConsentEnablesRhelRepositoriesWhenRefreshIsNotEnough) {
  StandinHost host;
  AddRhelTools(host);
  const Prepared result = Prepare(Host("rhel", "9.4", "x86_64", PackageManager::Dnf),
                                  {.tape_support = true, .allow_tape_repositories = true});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.options.tape_support);
  // RHEL repository names use the major version, so 9.4 becomes 9, followed by the architecture.
  const std::vector<std::string> enable{"subscription-manager", "repos",
                                        "--enable=rhel-9-for-x86_64-baseos-rpms",
                                        "--enable=rhel-9-for-x86_64-appstream-rpms"};
  // Each round asks rpm before dnf. The refresh is repeated after the vendor command, since the
  // newly enabled repositories need their metadata loaded.
  EXPECT_EQ(host.CommandLines(), (Lines{kRpm, kDnfRepoquery, kDnfRefresh, kRpm, kDnfRepoquery,
                                        enable, kDnfRefresh, kRpm, kDnfRepoquery}));
  EXPECT_THAT(
      result.lines,
      ElementsAre(Pair("Explicit consent: enabling vendor tape dependency repositories. RHEL "
                       "requires an entitlement; SUSE PackageHub requires registration.",
                       "stdout"),
                  Pair("Vendor repository command: subscription-manager repos "
                       "--enable=rhel-9-for-x86_64-baseos-rpms "
                       "--enable=rhel-9-for-x86_64-appstream-rpms",
                       "stdout")));
}

// The message depends on what failed to match. RHEL 8.9 and SLES 15.5 are not approved at all,
// while RHEL 9.4 is approved and fails on ppc64le, so that row gets the architecture text.
TEST(PrepareTapeSupport, ConsentWithoutMappingFailsWithItsText) {
  struct Case {
    OsInfo os;
    const char* message;
  };
  const char* platform =
      "No approved automatic tape dependency repositories for this platform. Use an entitled "
      "RHEL system or registered SLES with PackageHub, configure repositories manually, or "
      "disable tape support.";
  const char* architecture =
      "No approved tape dependency repository mapping for this architecture. Configure vendor "
      "repositories manually or disable tape support.";
  const Case cases[] = {
      {Host("rhel", "8.9", "x86_64", PackageManager::Dnf), platform},
      {Host("rhel", "9.4", "ppc64le", PackageManager::Dnf), architecture},
      {Host("sles", "15.5", "x86_64", PackageManager::Zypper), platform},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.os.id + " " + c.os.version_id + " " + c.os.architecture);
    StandinHost host;
    AddRhelTools(host);
    // The search is the second argument after --non-interactive and finds nothing, while the
    // refresh succeeds. The run therefore gets as far as looking up the vendor commands.
    host.AddTool("zypper", "[ \"$2\" = search ] && exit 104; exit 0");
    ReportingStepIo io(false);
    TapeSupportOptions options{.tape_support = true, .allow_tape_repositories = true};
    try {
      PrepareTapeSupport(io, c.os, options);
      ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    // Nothing was enabled: the error comes after the two queries and one refresh.
    for (const auto& line : host.CommandLines()) EXPECT_NE(line[0], "subscription-manager");
    // Zypper needs three commands: search, refresh, search. With dnf each of the two rounds has an
    // rpm and a dnf query, and one refresh lies between them, which makes five.
    EXPECT_EQ(host.CommandLines().size(), c.os.package_manager == PackageManager::Zypper ? 3U : 5U);
  }
}

// On SUSE there is no rpm query, so the three rounds consist of one search each. Unlike RHEL, the
// PackageHub name keeps the full version 15.7.
TEST(PrepareTapeSupport, ConsentOnSlesRegistersPackageHub) {
  StandinHost host;
  const std::string marker = (host.root() / "registered").string();
  // A search ends with 104 until the marker exists and with 0 afterwards. Other calls, such as the
  // refresh, skip the braces and succeed.
  host.AddTool("zypper", "[ \"$2\" = search ] && { [ -e '" + marker + "' ] || exit 104; }; exit 0");
  host.AddTool("SUSEConnect", ": > '" + marker + "'");
  const Prepared result = Prepare(Host("sles", "15.7", "aarch64", PackageManager::Zypper),
                                  {.tape_support = true, .allow_tape_repositories = true});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(host.CommandLines(),
            (Lines{kZypperSearch, kZypperRefresh, kZypperSearch,
                   {"SUSEConnect", "-p", "PackageHub/15.7/aarch64"}, kZypperRefresh,
                   kZypperSearch}));
}

// The cases fail one step later each time: the installed query, the available query, the refresh,
// the vendor command and the final check. The lines listed must be the complete output, so they
// also show that the later steps did not report anything.
TEST(PrepareTapeSupport, ConsentFailuresEndWithStatusOne) {
  struct Case {
    const char* name;
    // These three texts are the shell bodies of rpm, dnf and subscription-manager in that order.
    std::string rpm_body;
    std::string dnf_body;
    std::string vendor_body;
    std::vector<std::pair<std::string, std::string>> lines;
  };
  // The query succeeds but names mtx without mt-st, so one dependency stays missing and the run
  // has to continue to the vendor repositories.
  const std::string query_ok = "case \"$2\" in repoquery) echo mtx;; esac; exit 0";
  const std::pair<std::string, std::string> consent{
      "Explicit consent: enabling vendor tape dependency repositories. RHEL requires an "
      "entitlement; SUSE PackageHub requires registration.",
      "stdout"};
  const std::pair<std::string, std::string> vendor{
      "Vendor repository command: subscription-manager repos "
      "--enable=rhel-10-for-aarch64-baseos-rpms --enable=rhel-10-for-aarch64-appstream-rpms",
      "stdout"};
  // In the first case rpm prints both packages but exits with 1, and the list must not be used. In
  // the refresh case makecache is the first argument and exits with 3. In the last case the vendor
  // command succeeds, yet dnf still offers mtx alone, so success of that command is not taken as
  // proof that the packages are there.
  const Case cases[] = {
      {"installed query fails",
       "echo 'rpmdb: locked' >&2; echo mtx; echo mt-st; exit 1",
       query_ok,
       "exit 0",
       {{"rpmdb: locked", "stderr"}, {"Cannot query installed tape dependencies.", "stderr"}}},
      {"available query fails",
       "exit 0",
       "case \"$2\" in repoquery) echo 'no repos' >&2; exit 1;; esac; exit 0",
       "exit 0",
       {{"no repos", "stderr"},
        {"Cannot query tape dependencies; check the package manager output and repository "
         "configuration.",
         "stderr"}}},
      {"refresh fails",
       "exit 0",
       "[ \"$1\" = makecache ] && exit 3; echo mtx",
       "exit 0",
       {{"Command failed (exit 3): dnf makecache --refresh -y", "stderr"}}},
      {"vendor command fails",
       "exit 0",
       query_ok,
       "echo 'not entitled'; exit 70",
       {consent,
        vendor,
        {"not entitled", "stdout"},
        {"Command failed (exit 70): subscription-manager repos "
         "--enable=rhel-10-for-aarch64-baseos-rpms --enable=rhel-10-for-aarch64-appstream-rpms",
         "stderr"}}},
      {"still unavailable",
       "exit 0",
       query_ok,
       "exit 0",
       {consent,
        vendor,
        {"Tape dependencies are still unavailable after enabling vendor repositories. Check "
         "entitlements and repository contents, or disable tape support.",
         "stderr"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandinHost host;
    host.AddTool("rpm", c.rpm_body);
    host.AddTool("dnf", c.dnf_body);
    host.AddTool("subscription-manager", c.vendor_body);
    const Prepared result = Prepare(Host("rhel", "10.0", "aarch64", PackageManager::Dnf),
                                    {.tape_support = true, .allow_tape_repositories = true});
    // An ordinary command failure comes back as status 1 with its lines, whereas a platform
    // without a mapping raises an exception.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.lines, c.lines);
  }
}

// The rpm script prints nothing, so both packages count as not installed, and yum offers both at
// the first query. No refresh is needed, and the recorded query has the same arguments as the dnf
// one apart from the tool name.
TEST(PrepareTapeSupport, YumHostsRefreshAndQueryWithYum) {
  StandinHost host;
  host.AddTool("rpm");
  host.AddTool("yum", "case \"$2\" in repoquery) echo mtx; echo mt-st;; esac; exit 0");
  const Prepared result = Prepare(Host("centos", "7", "x86_64", PackageManager::Yum),
                                  {.tape_support = true, .allow_tape_repositories = true});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(host.CommandLines(),
            (Lines{kRpm, {"yum", "--quiet", "repoquery", "--qf", "%{name}\\n", "mt-st", "mtx", "-y"}}));
}

// dnf 5 prints the format of each match and nothing else: without a line break in the
// format both names arrive as the one line "mt-stmtx".
TEST(PrepareTapeSupport, AvailableQueryReadsDnf5Output) {
  StandinHost host;
  host.AddTool("rpm");
  // The script imitates the output format. The fourth argument is the format, and removing %{name}
  // from its front leaves the backslash and n. After the shift the package names and -y remain;
  // the case skips -y, and printf with %b turns the rest of the format into a line break after
  // each name.
  host.AddTool("dnf",
               "[ \"$2\" = repoquery ] || exit 0\n"
               "after_name=${4#'%{name}'}; shift 4\n"
               "for name in \"$@\"; do\n"
               "  case $name in mt-st|mtx) printf '%b' \"$name$after_name\";; esac\n"
               "done");
  const Prepared result = Prepare(Host("fedora", "43", "x86_64", PackageManager::Dnf),
                                  {.tape_support = true, .allow_tape_repositories = true});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.options.tape_support);
  // If the names ran together, neither would be recognised and a refresh would appear in this
  // list.
  EXPECT_EQ(host.CommandLines(), (Lines{kRpm, kDnfRepoquery}));
}

// A preview cannot know whether the packages are available, so it says so and marks each later
// command with the condition under which it would run. Rocky has no vendor mapping, and its
// preview ends with advice instead of the exception that a real run raises.
TEST(PrepareTapeSupport, ConsentDryRunPreviewsThePlan) {
  const std::string not_checked = "Dry run: tape dependency availability was not checked.";
  struct Case {
    OsInfo os;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {Host("rhel", "9.4", "x86_64", PackageManager::Dnf),
       {not_checked, "[preview, if dependencies are unavailable] dnf makecache --refresh -y",
        "[preview, if dependencies remain unavailable] subscription-manager repos "
        "--enable=rhel-9-for-x86_64-baseos-rpms --enable=rhel-9-for-x86_64-appstream-rpms",
        "[preview, after enabling repositories] dnf makecache --refresh -y"}},
      {Host("sles", "15.6", "x86_64", PackageManager::Zypper),
       {not_checked, "[preview, if dependencies are unavailable] zypper --non-interactive refresh",
        "[preview, if dependencies remain unavailable] SUSEConnect -p PackageHub/15.6/x86_64",
        "[preview, after enabling repositories] zypper --non-interactive refresh"}},
      {Host("rocky", "9.4", "x86_64", PackageManager::Dnf),
       {not_checked, "[preview, if dependencies are unavailable] dnf makecache --refresh -y",
        "If tape dependencies remain unavailable, no approved automatic repository mapping "
        "exists; configure repositories manually or disable tape support."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.os.id);
    StandinHost host;
    // The tools are present and would be recorded if called, which gives the check for an empty
    // call list its meaning.
    AddRhelTools(host);
    host.AddTool("zypper");
    const Prepared result =
        Prepare(c.os, {.tape_support = true, .allow_tape_repositories = true}, /*dry_run=*/true);
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> lines;
    // The stream is checked for each line first, so the expected lists need to hold the text
    // alone.
    for (const auto& [line, stream] : result.lines) {
      EXPECT_EQ(stream, "stdout");
      lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_THAT(host.Calls(), IsEmpty());
  }
}

// RHEL is matched by major version, so 9.4 and plain 10 are accepted. SUSE versions must match in
// full: 15.6 is mapped, but 15 and 15.6.1 are not. The architecture is compared with case, so
// X86_64 has no mapping.
TEST(VendorTapeRepositoryCommands, MapsOnlyApprovedPlatforms) {
  struct Case {
    OsInfo os;
    std::vector<std::string> preview;  // empty: no mapping
  };
  const Case cases[] = {
      {Host("rhel", "9.4", "x86_64", PackageManager::Dnf),
       {"subscription-manager repos --enable=rhel-9-for-x86_64-baseos-rpms "
        "--enable=rhel-9-for-x86_64-appstream-rpms"}},
      {Host("rhel", "10", "aarch64", PackageManager::Dnf),
       {"subscription-manager repos --enable=rhel-10-for-aarch64-baseos-rpms "
        "--enable=rhel-10-for-aarch64-appstream-rpms"}},
      {Host("sles", "15.6", "aarch64", PackageManager::Zypper),
       {"SUSEConnect -p PackageHub/15.6/aarch64"}},
      {Host("sled", "15.7", "x86_64", PackageManager::Zypper),
       {"SUSEConnect -p PackageHub/15.7/x86_64"}},
      {Host("rhel", "8.9", "x86_64", PackageManager::Dnf), {}},
      {Host("rhel", "9.4", "s390x", PackageManager::Dnf), {}},
      {Host("rhel", "9.4", "X86_64", PackageManager::Dnf), {}},
      {Host("rocky", "9.4", "x86_64", PackageManager::Dnf), {}},
      {Host("sles", "15.5", "x86_64", PackageManager::Zypper), {}},
      {Host("sles", "15", "x86_64", PackageManager::Zypper), {}},
      {Host("sles", "15.6.1", "x86_64", PackageManager::Zypper), {}},
      {Host("opensuse-leap", "15.6", "x86_64", PackageManager::Zypper), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.os.id + " " + c.os.version_id + " " + c.os.architecture);
    const auto commands = VendorTapeRepositoryCommands(c.os);
    if (c.preview.empty()) {
      EXPECT_FALSE(commands.has_value());
      // Without a mapping there is no command list to read, so the rest of the loop is skipped.
      continue;
    }
    // Stops the test when the mapping is absent, as the loop below reads the optional's content.
    ASSERT_TRUE(commands.has_value());
    std::vector<std::string> previews;
    for (const SetupCommand& command : *commands) previews.push_back(CommandPreview(command));
    EXPECT_EQ(previews, c.preview);
    // For a mapped platform the requiring variant must return a list too, with the single command
    // seen in the preview.
    EXPECT_EQ(RequireVendorTapeRepositoryCommands(c.os).size(), 1U);
  }
}

// Lets a unique_ptr own a parsed document: json_loads returns a new reference, and json_decref
// gives it back even when a check leaves the test early.
struct JsonDeleter {
  void operator()(json_t* value) const { json_decref(value); }
};

// A missing field takes its default, which is tape support on and consent off, but a null is
// present and is refused like a text or a number. Consent with tape support switched off is a
// contradiction and is refused although both values are booleans.
TEST(ParseTapeOptions, ReadsBooleansAndRefusesEverythingElse) {
  struct Case {
    const char* request;
    bool tape;
    bool consent;
    const char* error;  // nullptr: accepted
  };
  // In the row with 0 and 1 both fields are wrong, and the expected message shows that
  // tape_support is checked first. For rows with an error the two boolean columns are not
  // compared.
  const Case cases[] = {
      {"{}", true, false, nullptr},
      {R"({"tape_support": false})", false, false, nullptr},
      {R"({"allow_tape_repositories": true})", true, true, nullptr},
      {R"({"tape_support": true, "allow_tape_repositories": true})", true, true, nullptr},
      {R"({"tape_support": null})", false, false, "tape_support must be a boolean."},
      {R"({"tape_support": "false"})", false, false, "tape_support must be a boolean."},
      {R"({"tape_support": 0, "allow_tape_repositories": 1})", false, false,
       "tape_support must be a boolean."},
      {R"({"allow_tape_repositories": null})", false, false,
       "allow_tape_repositories must be a boolean."},
      {R"({"tape_support": false, "allow_tape_repositories": true})", false, false,
       "Repository consent requires tape support."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::unique_ptr<json_t, JsonDeleter> request(json_loads(c.request, 0, nullptr));
    // Invalid JSON in the table would give a null pointer, so the test stops here before the
    // parser sees it.
    ASSERT_NE(request, nullptr);
    if (c.error == nullptr) {
      const TapeSupportOptions options = ParseTapeOptions(request.get());
      EXPECT_EQ(options.tape_support, c.tape);
      EXPECT_EQ(options.allow_tape_repositories, c.consent);
    } else {
      try {
        ParseTapeOptions(request.get());
        ADD_FAILURE() << "accepted";
      } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), c.error);
      }
    }
  }
}

}  // namespace
}  // namespace norvex
