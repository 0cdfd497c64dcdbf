#include "setup/packages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jansson.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "exec/announcement.h"
#include "session/protocol.h"
#include "session/session_context.h"
#include "setup/postgresql_check.h"
#include "setup/recording_step_io.h"
#include "setup/repository_support.h"
#include "setup/standin_host.h"
#include "session/step_table.h"

namespace norvex {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using norvex::testing::PrivateOutcome;
using norvex::testing::PrivateRun;
using norvex::testing::RecordingStepIo;
using norvex::testing::StandinHost;
using norvex::testing::StepEvents;
using norvex::testing::ToolCall;
using Packages = std::vector<std::string>;

// The order is part of what is tested. "acl" has to stay last, because RecordingStepIo names a
// command by its last package and the tests below look for "apt-get acl".
const Packages kNorvexPackages{"norvex-filedaemon",  "norvex-director",
                               "norvex-storage",     "norvex-storage-tape",
                               "norvex-storage-dedupable", "norvex-database-tools",
                               "norvex-tools",       "norvex-nconsole",
                               "norvex-webui-new",   "norvex-webui-proxy",
                               "policycoreutils",    "acl"};

// Takes head by value, so passing kNorvexPackages extends a copy and leaves the shared constant as
// it is.
Packages Join(Packages head, const Packages& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// RemovePackage edits the list it is given, so the by-value parameter is the copy that gets edited
// and returned.
Packages Without(Packages packages, const std::string& name) {
  RemovePackage(packages, name);
  return packages;
}

TEST(FixedPackageSet, EndsWithThePackageManagersOwnPackages) {
  EXPECT_EQ(FixedPackageSet(PackageManager::Apt), Join(kNorvexPackages, {"postgresql"}));
  // mod_ssl comes before postgresql-server, and both follow the shared list. Zypper gets no
  // mod_ssl, and apt uses the name "postgresql" without the suffix.
  EXPECT_EQ(FixedPackageSet(PackageManager::Dnf),
            Join(kNorvexPackages, {"mod_ssl", "postgresql-server"}));
  EXPECT_EQ(FixedPackageSet(PackageManager::Yum),
            Join(kNorvexPackages, {"mod_ssl", "postgresql-server"}));
  EXPECT_EQ(FixedPackageSet(PackageManager::Zypper), Join(kNorvexPackages, {"postgresql-server"}));
}

TEST(FixedPackageSet, UnknownAndInvalidManagersAreRefused) {
  try {
    FixedPackageSet(PackageManager::Unknown);
    // Reached only when the call returned normally. Without this line a missing exception would
    // let the test pass.
    ADD_FAILURE();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Unsupported package manager: unknown");
  }
  try {
    // A value outside the enumeration is a different error from Unknown. std::invalid_argument
    // derives from std::logic_error, so this catch would take either one, and the message text is
    // what tells them apart.
    FixedPackageSet(static_cast<PackageManager>(9));
    ADD_FAILURE();
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Invalid package manager");
  }
}

TEST(PackageSetWithoutPostgresql, DropsOnlyThePostgresqlPackages) {
  EXPECT_EQ(PackageSetWithoutPostgresql(PackageManager::Apt), kNorvexPackages);
  // mod_ssl stays although it is one of dnf's own additions: being outside the shared list is not
  // enough to be dropped here.
  EXPECT_EQ(PackageSetWithoutPostgresql(PackageManager::Dnf), Join(kNorvexPackages, {"mod_ssl"}));
  EXPECT_EQ(PackageSetWithoutPostgresql(PackageManager::Zypper), kNorvexPackages);
}

TEST(IsWebUiPackage, MatchesTheWebUiAndItsSystemPackages) {
  struct Case {
    const char* name;
    bool web_ui;
  };
  // The norvex-webui names match by prefix, so "norvex-webuix" counts, while the three system
  // packages must match in full, so "acl2" and "mod_ssl-devel" do not. Case matters, and the
  // prefix must stand at the start of the name.
  const std::vector<Case> cases{
      {"mod_ssl", true},          {"acl", true},
      {"policycoreutils", true},  {"norvex-webui-new", true},
      {"norvex-webui-proxy", true}, {"norvex-webui", true},
      {"norvex-webuix", true},    {"norvex-web", false},
      {"norvex-webu", false},     {"Norvex-webui-new", false},
      {"xnorvex-webui", false},   {"acl2", false},
      {"mod_ssl-devel", false},   {"policycoreutils-python-utils", false},
      {"norvex-director", false}, {"postgresql-server", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWebUiPackage(c.name), c.web_ui) << c.name;
}

TEST(IsValidExtraPackageName, BeginsWithALetterOrDigitAndMayHoldAPlus) {
  struct Case {
    std::string name;
    bool valid;
  };
  // Covers both sides of the length limit, 64 and 65 characters. Names starting with "-" must fail
  // because a package manager would take them as options. The non-ASCII literal is split in two
  // because a hex escape takes in every hex digit after it, and the "c" of "ckage" would otherwise
  // become part of the escape.
  const std::vector<Case> cases{
      {"vim", true},
      {"python3.11_extra-1", true},
      {"norvex-director", true},
      {"libstdc++6", true},
      {"g++", true},
      {"0ad", true},
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"-y", false},
      {"--download-only", false},
      {"+x", false},
      {".", false},
      {"..", false},
      {"_x", false},
      {".hidden", false},
      {"", false},
      {"a b", false},
      {"a/b", false},
      {"pkg;rm", false},
      {"pkg=1.0", false},
      {"p\xc3\xa4" "ckage", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidExtraPackageName(c.name), c.valid) << c.name;
}

// apt-get would remove "openssh-server" when asked to install "openssh-server-".
TEST(IsValidExtraPackageNameFor, AptHostsAcceptDebianNamesWithoutATrailingRemove) {
  struct Case {
    PackageManager pm;
    std::string name;
    bool valid;
  };
  // Only apt has the stricter rule: "Python3_x" passes on dnf, yet an uppercase letter or an
  // underscore is enough to fail on apt. A trailing "+" is accepted on apt where a trailing "-" is
  // not, which names such as "g++" depend on.
  const std::vector<Case> cases{
      {PackageManager::Apt, "openssh-server-", false},
      {PackageManager::Apt, "openssh-server+", true},
      {PackageManager::Apt, "libgtk2.0-0", true},
      {PackageManager::Apt, "0ad", true},
      {PackageManager::Apt, "Zlib1g", false},     // Debian names are lowercase
      {PackageManager::Apt, "x", false},          // at least two characters
      {PackageManager::Apt, "python3_x", false},  // no "_" in a Debian name
      {PackageManager::Apt, ".x", false},
      {PackageManager::Apt, std::string(64, 'a'), true},
      {PackageManager::Apt, std::string(65, 'a'), false},
      {PackageManager::Dnf, "Python3_x", true},
      {PackageManager::Apt, "g++", true},
      {PackageManager::Apt, "libstdc++6", true},
      {PackageManager::Apt, "openssh-server", true},
      {PackageManager::Apt, "-x", false},
      {PackageManager::Dnf, "libstdc++", true},
      {PackageManager::Yum, "gcc-c++", true},
      {PackageManager::Zypper, "libstdc++6", true},
      {PackageManager::Dnf, "_x", false},
  };
  for (const Case& c : cases) {
    // The manager is printed with the name because "libstdc++6" is listed for both apt and zypper,
    // and the name alone would not say which row failed.
    EXPECT_EQ(IsValidExtraPackageNameFor(c.pm, c.name), c.valid)
        << PackageManagerName(c.pm) << " " << c.name;
  }
}

TEST(InvalidExtraPackageNameMessage, NamesTheValueAndTheRule) {
  // The text must follow the manager, since the apt rule starts at 2 characters and excludes
  // uppercase and "_", while the general rule starts at 1.
  EXPECT_EQ(InvalidExtraPackageNameMessage(PackageManager::Apt, "Zlib"),
            "Invalid extra package name \"Zlib\": on apt hosts a package name has 2 to 64 "
            "characters (lowercase letters, digits, \"+\", \"-\" and \".\"), begins with a letter "
            "or digit and does not end in \"-\".");
  // The newline and the DEL byte each come out as "?", so a rejected value cannot split the
  // message over two lines or send control bytes to a terminal.
  EXPECT_EQ(InvalidExtraPackageNameMessage(PackageManager::Dnf, "a\nb\x7f"),
            "Invalid extra package name \"a?b?\": a package name has 1 to 64 characters "
            "(letters, digits, \".\", \"_\", \"-\" and \"+\") and begins with a letter or digit.");
}

// apt-get reads a name holding "." or "+" as a regular expression when no package of that
// name exists: "zlib1g.dev" would install zlib1g-dev, "e.1" whatever matches.
TEST(ExactPackageArgument, AptGetsAnAnchoredExpressionForNamesItWouldReadAsPatterns) {
  struct Case {
    PackageManager pm;
    std::string name;
    std::string argument;
  };
  // One "." or "+" is enough to turn an apt name into an anchored expression, in which those
  // characters are escaped and the rest is kept: "libgtk2.0-0" becomes "^libgtk2\.0-0$". A "-"
  // alone needs no such treatment, and dnf and zypper receive the name unchanged.
  const std::vector<Case> cases{
      {PackageManager::Apt, "jq", "jq"},
      {PackageManager::Apt, "openssh-server", "openssh-server"},
      {PackageManager::Apt, "zlib1g.dev", "^zlib1g\\.dev$"},
      {PackageManager::Apt, "e.1", "^e\\.1$"},
      {PackageManager::Apt, "g++", "^g\\+\\+$"},
      {PackageManager::Apt, "libgtk2.0-0", "^libgtk2\\.0-0$"},
      {PackageManager::Dnf, "python3.11", "python3.11"},
      {PackageManager::Zypper, "libstdc++6", "libstdc++6"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExactPackageArgument(c.pm, c.name), c.argument) << c.name;
}

TEST(InstallCommand, PerPackageManagerWithTheFixedSetForAnEmptyList) {
  // The lock timeout lets apt-get wait up to 300 seconds for another process holding the dpkg lock
  // before it gives up.
  const SetupCommand apt = InstallCommand(PackageManager::Apt, {"a", "b"});
  EXPECT_EQ(apt.tool, SetupTool::AptGet);
  // apt-get writes its progress to the status descriptor the runner passes it.
  EXPECT_EQ(apt.args, (Packages{"-o", "DPkg::Lock::Timeout=300", "install", "-y", "a", "b", "-o", "APT::Status-Fd=3"}));
  // The flag has to agree with APT::Status-Fd=3 in the arguments: one asks the runner for the
  // descriptor, the other tells apt-get to write to it.
  EXPECT_TRUE(apt.status_fd);
  const SetupCommand yum = InstallCommand(PackageManager::Yum, {"a"});
  EXPECT_EQ(yum.tool, SetupTool::Yum);
  EXPECT_EQ(yum.args, (Packages{"install", "-y", "a"}));
  // An empty list stands for the whole fixed set. It does not produce an install command without
  // packages.
  const SetupCommand dnf = InstallCommand(PackageManager::Dnf, {});
  EXPECT_EQ(dnf.tool, SetupTool::Dnf);
  EXPECT_EQ(dnf.args, Join({"install", "-y"}, FixedPackageSet(PackageManager::Dnf)));
  const SetupCommand zypper = InstallCommand(PackageManager::Zypper, {});
  EXPECT_EQ(zypper.tool, SetupTool::Zypper);
  // Zypper's global options have to come before the subcommand, so "install" is third here, while
  // dnf and yum take "-y" after it.
  EXPECT_EQ(zypper.args, Join({"--non-interactive", "--gpg-auto-import-keys", "install"},
                              FixedPackageSet(PackageManager::Zypper)));
  // The manager is checked even when the caller names the packages, so a list of its own does not
  // get round the refusal.
  EXPECT_THROW(InstallCommand(PackageManager::Unknown, {"a"}), std::invalid_argument);
  EXPECT_THROW(InstallCommand(static_cast<PackageManager>(-1), {"a"}), std::logic_error);
}

// The unattended choices, with the commands recorded instead of run; tape support without
// consent queries nothing on dnf, so nothing else runs.
TEST(RunPackageInstallation, WithoutWebUiAndWithExtraPackagesOnDnf) {
  StandinHost host;  // an empty PATH: any command that did run would fail
  // No answers are registered, so each recorded command returns 0 and the run can go through to
  // its end.
  RecordingStepIo io(false);
  OsInfo os;
  os.id = "rocky";
  os.version_id = "9.4";
  os.architecture = "x86_64";
  os.package_manager = PackageManager::Dnf;
  PackageInstallChoices choices;
  // Leaving the web UI out removes five of dnf's fourteen packages: the two norvex-webui ones,
  // policycoreutils, acl and mod_ssl. Nine remain, and the two extras bring the command to eleven.
  choices.install_webui = false;
  // norvex-director is already in the fixed set. The arguments expected below hold it twice, so
  // extras are appended without removing duplicates.
  choices.extra_packages = {"vim", "norvex-director"};
  EXPECT_EQ(RunPackageInstallation(io, os, choices), 0);
  EXPECT_THAT(io.log(), ElementsAre("run dnf norvex-director"));
  // An assertion that ends the test here, because the next lines index the first command and would
  // read past an empty vector.
  ASSERT_EQ(io.commands().size(), 1u);
  EXPECT_EQ(io.commands()[0].tool, SetupTool::Dnf);
  EXPECT_EQ(io.commands()[0].args,
            (Packages{"install", "-y", "norvex-filedaemon", "norvex-director", "norvex-storage",
                      "norvex-storage-tape", "norvex-storage-dedupable", "norvex-database-tools",
                      "norvex-tools", "norvex-nconsole", "postgresql-server", "vim",
                      "norvex-director"}));
  // The test does not set this field. It is true, in keeping with norvex-storage-tape being in the
  // command above.
  EXPECT_TRUE(choices.tape.tape_support);
}

// On apt three commands run; only a failure of the last, the install itself, is warned of
// with the front-end's line, and the failing command's status comes back. The line before
// the install command is said only where the front-end gives one.
TEST(RunPackageInstallation, FrontEndLinesAroundTheFinalInstall) {
  // These are log entries as RecordingStepIo writes them: the kind of request, then the text or
  // the command's name. Its Name leaves out the trailing "-o APT::Status-Fd=3" pair, which is why
  // the two apt-get runs can be told apart by their last package.
  const std::string postgresql = "say Installing PostgreSQL package.";
  const std::string install_postgresql = "run apt-get postgresql";
  const std::string start = "run systemctl postgresql";
  const std::string answers = "run su postgres";
  const std::string no_tape = "say Tape support disabled; norvex-storage-tape will not be installed.";
  const std::string install = "run apt-get acl";  // the set's last package
  const PackageInstallLines both{.before_install = "before", .install_failed = "failed"};
  struct Case {
    const char* name;
    std::string failing;  // the command answering 7; "" for none
    PackageInstallLines lines;
    std::vector<std::string> log;
  };
  // Each expected log stops at the failing command. "warn failed" shows up only when the install
  // itself fails and a line was given. With empty lines the same failure still returns its status,
  // but neither text is logged.
  const Case cases[] = {
      {"PostgreSQL fails", "apt-get postgresql", both, {postgresql, install_postgresql}},
      {"its start fails", "systemctl postgresql", both, {postgresql, install_postgresql, start}},
      {"the install fails", "apt-get acl", both,
       {postgresql, install_postgresql, start, answers, no_tape, "say before", install, "warn failed"}},
      {"the install fails, no lines", "apt-get acl", {},
       {postgresql, install_postgresql, start, answers, no_tape, install}},
      {"all succeed", "", both,
       {postgresql, install_postgresql, start, answers, no_tape, "say before", install}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandinHost host;
    RecordingStepIo io(false);
    // Only the named command answers 7 and the others return 0, so the run gets exactly that far.
    // RecordingStepIo's Fail returns 1, so a 7 coming back must be the command's own status.
    if (!c.failing.empty()) io.Answer(c.failing, 7);
    OsInfo os;
    os.id = "debian";
    os.version_id = "12";
    os.architecture = "x86_64";
    os.package_manager = PackageManager::Apt;
    PackageInstallChoices choices;
    // With tape support off the run says so after the PostgreSQL check, which puts no_tape between
    // answers and the install in the logs above.
    choices.tape.tape_support = false;
    EXPECT_EQ(RunPackageInstallation(io, os, choices, c.lines), c.failing.empty() ? 0 : 7);
    EXPECT_THAT(io.log(), ElementsAreArray(c.log));
  }
}

// Debian's postgresql package succeeds without a cluster when it could not create one: the
// run stops right after the service is enabled, saying so, before any Norvex package.
TEST(RunPackageInstallation, StopsWhenPostgresqlDoesNotAnswer) {
  RecordingStepIo io(false);
  // Only the check fails; the package install and the service start before it return 0, as they
  // would on a host left without a cluster.
  io.Answer("su postgres", 1);
  OsInfo os;
  os.id = "debian";
  os.version_id = "12";
  os.architecture = "x86_64";
  os.package_manager = PackageManager::Apt;
  PackageInstallChoices choices;
  EXPECT_EQ(RunPackageInstallation(io, os, choices), 1);
  EXPECT_THAT(io.log(), ElementsAre("say Installing PostgreSQL package.", "run apt-get postgresql",
                                    "run systemctl postgresql", "run su postgres",
                                    "fail " + PostgresqlNotRunningMessage()));
  // Nothing may run after the check, so it has to be the last command recorded.
  const SetupCommand check = io.commands().back();
  EXPECT_EQ(check.tool, SetupTool::Su);
  EXPECT_EQ(check.answer_statuses, std::vector<int>{1});
}

// The "packages" web step on a stand-in host in a private namespace.
class PackagesHost {
 public:
  // The id and version decide what the step takes the host for. systemctl and su are given to
  // every host as tools that succeed, and a test that needs one of them to fail adds it again with
  // its own script.
  PackagesHost(const std::string& id, const std::string& version)
      : os_release_(testing::WriteOsRelease(host_, id, version)) {
    host_.AddTool("systemctl");
    host_.AddTool("su");  // PostgreSQL answers
  }

  StandinHost& host() { return host_; }

  PrivateOutcome Run(const std::string& request, bool dry_run) {
    // Inside norvex a plain "testing" finds norvex::testing first. GoogleTest's own names
    // therefore need the leading "::" seen in the using declarations.
    return testing::RunRequestStepPrivately(host_, os_release_, request, dry_run);
  }

 private:
  // Must stay declared before os_release_. Members are initialised in declaration order, and the
  // constructor passes host_ to WriteOsRelease to obtain that path.
  StandinHost host_;
  std::filesystem::path os_release_;
};

// Leaves out both tape fields, so tests using it see the defaults. The Debian run below still
// installs norvex-storage-tape, which shows that tape support is on unless refused.
constexpr const char* kPlainRequest = "{\"action\":\"run\",\"step\":\"packages\"}";

// Builds the line shown before a command: {"dnf", "install"} gives "$ dnf install". Words are not
// quoted, so it suits only commands whose words need no quoting; the PostgreSQL check is compared
// through ShellPromptLine instead.
std::string ArgvPreview(const Packages& argv) {
  std::string text = "$";
  for (const std::string& word : argv) text += " " + word;
  return text;
}

TEST(InstallPackages, AptInstallsAndStartsPostgresqlFirst) {
  PackagesHost packages("debian", "12");
  packages.host().AddTool("apt-get", "echo \"DEBIAN_FRONTEND=$DEBIAN_FRONTEND\"");
  const PrivateOutcome outcome = packages.Run(kPlainRequest, false);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 0);
  // "postgresql" is missing here because the first apt-get call has already installed it.
  const Packages final_install =
      Join(Join({"apt-get", "-o", "DPkg::Lock::Timeout=300", "install", "-y"}, kNorvexPackages), {"-o", "APT::Status-Fd=3"});
  EXPECT_THAT(packages.host().CommandLines(),
              ElementsAre(Packages{"apt-get", "-o", "DPkg::Lock::Timeout=300", "install", "-y", "postgresql", "-o", "APT::Status-Fd=3"},
                          Packages{"systemctl", "enable", "--now", "postgresql"},
                          CommandArgv(PostgresqlAnswerCheckCommand()), final_install));
  EXPECT_THAT(outcome.lines,
              ElementsAre("Installing PostgreSQL package.", "$ apt-get -o DPkg::Lock::Timeout=300 install -y postgresql -o APT::Status-Fd=3",
                          "DEBIAN_FRONTEND=noninteractive", "$ systemctl enable --now postgresql",
                          ShellPromptLine(PostgresqlAnswerCheckCommand()),
                          "Installing the fixed Norvex package set.", ArgvPreview(final_install),
                          "DEBIAN_FRONTEND=noninteractive"));
}

TEST(InstallPackages, FailingCommandEndsTheSequenceWithItsStatus) {
  {
    PackagesHost packages("debian", "12");
    // The PostgreSQL install is the first apt-get call, so the sequence ends with one command run
    // and its 100 is passed on unchanged.
    packages.host().AddTool("apt-get", "exit 100");
    const PrivateOutcome outcome = packages.Run(kPlainRequest, false);
    EXPECT_EQ(outcome.status, 100);
    EXPECT_EQ(packages.host().CommandLines().size(), 1u);
  }
  {
    PackagesHost packages("ubuntu", "24.04");
    packages.host().AddTool("apt-get");
    // Replaces the succeeding systemctl from the constructor. Two commands have run by then,
    // apt-get and systemctl, and the check and the final install are not reached.
    packages.host().AddTool("systemctl", "exit 4");
    const PrivateOutcome outcome = packages.Run(kPlainRequest, false);
    EXPECT_EQ(outcome.status, 4);
    EXPECT_EQ(packages.host().CommandLines().size(), 2u);
    EXPECT_THAT(outcome.lines, Not(Contains("Installing the fixed Norvex package set.")));
  }
  {
    PackagesHost packages("rocky", "9.4");
    packages.host().AddTool("dnf", "exit 1");
    const PrivateOutcome outcome = packages.Run(kPlainRequest, false);
    EXPECT_EQ(outcome.status, 1);
  }
}

TEST(InstallPackages, DnfWithoutTapeSupportInstallsOneCommandWithoutTheTapePackage) {
  PackagesHost packages("rocky", "9.4");
  packages.host().AddTool("dnf");
  // rpm is there to be called, yet the expected commands hold only the dnf install: with tape
  // support refused, nothing is queried first.
  packages.host().AddTool("rpm");
  const PrivateOutcome outcome =
      packages.Run("{\"action\":\"run\",\"step\":\"packages\",\"tape_support\":false}", false);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 0);
  // dnf needs no separate PostgreSQL step, so postgresql-server goes into the same command as the
  // other packages.
  const Packages install =
      Join({"dnf", "install", "-y"},
           Join(Without(kNorvexPackages, "norvex-storage-tape"), {"mod_ssl", "postgresql-server"}));
  EXPECT_THAT(packages.host().CommandLines(), ElementsAre(install));
  EXPECT_THAT(outcome.lines,
              ElementsAre("Tape support disabled; norvex-storage-tape will not be installed.",
                          "Installing the fixed Norvex package set.", ArgvPreview(install)));
}

TEST(InstallPackages, ZypperWithoutMtxDropsTapeSupportWithAWarning) {
  PackagesHost packages("sles", "15.6");
  // The first argument is "--non-interactive", so the subcommand of a search is in $2. The install
  // has "--gpg-auto-import-keys" there and exits 0. A 104 from the search counts as mtx being
  // unavailable, which costs tape support but does not stop the run.
  packages.host().AddTool("zypper", "[ \"$2\" = search ] && exit 104; exit 0");
  const PrivateOutcome outcome = packages.Run(kPlainRequest, false);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 0);
  const Packages search{"zypper", "--non-interactive", "search", "--match-exact", "--type",
                        "package", "mtx"};
  const Packages install = Join({"zypper", "--non-interactive", "--gpg-auto-import-keys", "install"},
                                Join(Without(kNorvexPackages, "norvex-storage-tape"),
                                     {"postgresql-server"}));
  EXPECT_THAT(packages.host().CommandLines(), ElementsAre(search, install));
  EXPECT_THAT(outcome.lines,
              ElementsAre("Warning: mtx is not available from the configured SUSE repositories; "
                          "installing without tape support. Enable approved dependency "
                          "repositories explicitly to install tape support.",
                          "Installing the fixed Norvex package set.", ArgvPreview(install)));
}

TEST(InstallPackages, FailedTapePreparationStopsBeforeTheInstall) {
  PackagesHost packages("sles", "15.6");
  // Every zypper call fails with 106, and the first is the search for mtx. Unlike 104 this ends
  // the run, and the step reports 1 instead of zypper's own status.
  packages.host().AddTool("zypper", "exit 106");
  const PrivateOutcome outcome = packages.Run(kPlainRequest, false);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(packages.host().CommandLines().size(), 1u);
  EXPECT_EQ(outcome.lines.back(), "Cannot query tape dependencies; repair zypper repositories first.");
}

TEST(InstallPackages, DryRunPreviewsEveryCommand) {
  PackagesHost packages("debian", "12");
  packages.host().AddTool("apt-get");
  // Consent is valid without naming tape_support, since that is on by default. On Debian it adds a
  // line of explanation and no further command.
  const PrivateOutcome outcome = packages.Run(
      "{\"action\":\"run\",\"step\":\"packages\",\"allow_tape_repositories\":true}", true);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(outcome.lines,
              ElementsAre("Installing PostgreSQL package.", "$ apt-get -o DPkg::Lock::Timeout=300 install -y postgresql -o APT::Status-Fd=3",
                          kDryRunNotExecuted, "$ systemctl enable --now postgresql",
                          kDryRunNotExecuted, ShellPromptLine(PostgresqlAnswerCheckCommand()),
                          kDryRunNotExecuted,
                          "Tape dependencies use the existing repositories on this platform.",
                          "Installing the fixed Norvex package set.",
                          ArgvPreview(Join(Join({"apt-get", "-o", "DPkg::Lock::Timeout=300", "install", "-y"}, kNorvexPackages),
                                           {"-o", "APT::Status-Fd=3"})),
                          kDryRunNotExecuted));
  EXPECT_THAT(packages.host().Calls(), IsEmpty());
}

TEST(InstallPackages, RefusalsRunNothing) {
  struct Case {
    std::string id;
    bool with_apt;
    std::string fields;
    std::string error;
  };
  // A JSON null is refused like any other non-boolean and is not treated as an absent field;
  // neither is 1 taken for true. The last row has valid fields but no package manager on the host.
  const std::vector<Case> cases{
      {"debian", true, ",\"tape_support\":null", "tape_support must be a boolean."},
      {"debian", true, ",\"tape_support\":\"yes\"", "tape_support must be a boolean."},
      {"debian", true, ",\"allow_tape_repositories\":1", "allow_tape_repositories must be a boolean."},
      {"debian", true, ",\"tape_support\":false,\"allow_tape_repositories\":true",
       "Repository consent requires tape support."},
      {"debian", false, "",
       "No supported package manager (apt, dnf, yum or zypper) was found. Norvex cannot be "
       "installed on this system."},
  };
  for (const Case& c : cases) {
    PackagesHost packages(c.id, "12");
    if (c.with_apt) packages.host().AddTool("apt-get");
    // Each fields text brings its own leading comma, so it can be placed after the step name, and
    // an empty one still leaves valid JSON.
    const PrivateOutcome outcome =
        packages.Run("{\"action\":\"run\",\"step\":\"packages\"" + c.fields + "}", false);
    EXPECT_EQ(outcome.error, c.error) << c.fields;
    // A refusal has to come before any command or output, so even the systemctl and su given to
    // every host stay uncalled.
    EXPECT_THAT(packages.host().Calls(), IsEmpty()) << c.fields;
    EXPECT_THAT(outcome.lines, IsEmpty()) << c.fields;
  }
}

}  // namespace
}  // namespace norvex
