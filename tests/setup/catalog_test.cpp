#include "setup/catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "exec/announcement.h"
#include "session/session_context.h"
#include "setup/ops_captured_output.h"
#include "setup/ops_files.h"
#include "setup/ops_private_mounts.h"
#include "setup/ops_shellcheck.h"
#include "setup/ops_step_events.h"
#include "setup/postgresql_check.h"
#include "setup/standin_host.h"
#include "terminal/terminal_setup.h"
#include "terminal/terminal_step_io.h"
#include "session/step_table.h"
#include "session/wizard_session.h"

namespace norvex {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using norvex::testing::CapturedOutput;
using norvex::testing::ModeOf;
using norvex::testing::OutputRecorder;
using norvex::testing::StandinHost;
using norvex::testing::StepEvents;
using Lines = std::vector<std::vector<std::string>>;

constexpr const char* kMarkedInvalid =
    "The catalog marker exists but the configured catalog could not be validated. Check "
    "PostgreSQL and the Director catalog configuration before retrying.";
constexpr const char* kCreatedInvalid =
    "The configured catalog could not be validated. Check PostgreSQL and the Director catalog "
    "configuration before retrying.";
constexpr const char* kReusing = "Reusing the existing configured Norvex catalog.";

const std::vector<std::string> kEnablePostgres{"systemctl", "enable", "--now", "postgresql"};
// Whether the server answers, right after it was enabled.
const std::vector<std::string> kPostgresAnswers = CommandArgv(PostgresqlAnswerCheckCommand());
// The director call when the unit names neither a user nor a group; otherwise options follow "-t".
const std::vector<std::string> kDirectorTest{"norvex-dir", "-t"};

std::vector<std::string> ShowDirector(const std::string& service, const std::string& property) {
  return {"systemctl", "show", service, "--property=" + property, "--value"};
}

// A systemctl that answers "show" with the given unit properties and succeeds otherwise.
std::string SystemctlBody(const std::string& user, const std::string& group,
                          const std::string& environment = "") {
  // The loop looks at every argument, so the position of "--property" does not matter, and calls
  // such as "enable" fall through to exit 0. The values sit between single quotes: they may
  // contain double quotes, as the "quoted" case below needs, but no single quote.
  return "for a in \"$@\"; do case $a in\n"
         "  --property=User) printf '%s\\n' '" + user + "';;\n"
         "  --property=Group) printf '%s\\n' '" + group + "';;\n"
         "  --property=Environment) printf '%s\\n' '" + environment + "';;\n"
         "esac; done\nexit 0";
}

// Real sh and bash on a stand-in PATH; apt-get makes this Debian machine an apt host.
void AddShells(StandinHost& host) {
  host.LinkRealTool("sh");
  host.LinkRealTool("bash");
  host.AddTool("apt-get");
}

// The director check's three calls without User and Group.
Lines DirectorCheckCalls(const std::string& service) {
  // No id call is listed because an empty User leaves nothing to resolve.
  return {ShowDirector(service, "User"), ShowDirector(service, "Group"), kDirectorTest};
}

// Each part is itself a list of commands, which is why callers wrap even a single command in an
// extra pair of braces.
Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(CatalogTables, NamesAndScriptsPerPackageManager) {
  EXPECT_THAT(CoreServiceNames(PackageManager::Apt),
              ElementsAre("norvex-director", "norvex-storage", "norvex-filedaemon"));
  // An empty list is a valid answer and not an error: on apt the step goes on without running any
  // script.
  EXPECT_THAT(CatalogScriptPaths(PackageManager::Apt), IsEmpty());
  for (PackageManager pm : {PackageManager::Dnf, PackageManager::Yum, PackageManager::Zypper}) {
    EXPECT_THAT(CoreServiceNames(pm), ElementsAre("norvex-dir", "norvex-sd", "norvex-fd"));
    EXPECT_THAT(CatalogScriptPaths(pm),
                ElementsAre("/usr/lib/norvex/scripts/create_norvex_database",
                            "/usr/lib/norvex/scripts/make_norvex_tables",
                            "/usr/lib/norvex/scripts/grant_norvex_privileges"));
  }
}

TEST(CatalogTables, UnknownAndInvalidPackageManagersAreRefused) {
  // The value cast from 7 has no name to report, so its message ends without one.
  const struct {
    PackageManager pm;
    const char* message;
  } cases[] = {{PackageManager::Unknown, "Unsupported package manager: unknown"},
               {static_cast<PackageManager>(7), "Unsupported package manager"}};
  for (const auto& c : cases) {
    // Both functions have the same signature, so one loop covers them.
    for (const auto& table : {CoreServiceNames, CatalogScriptPaths}) {
      try {
        table(c.pm);
        ADD_FAILURE() << "no error for " << static_cast<int>(c.pm);
      } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), c.message);
      }
    }
  }
}

TEST(CatalogScripts, PassShellcheck) {
  EXPECT_EQ(norvex::testing::ShellcheckFindings(PostgresInitScript(), "bash"), "");
  EXPECT_EQ(norvex::testing::ShellcheckFindings(DirectorCheckScript(), "sh"), "");
}

TEST(PostgresInitCommand, OnlyWhenPostgresqlSetupIsOnThePath) {
  // The lookup must give the same answer in a dry run, since the preview depends on it.
  for (bool dry_run : {false, true}) {
    StandinHost host;
    SetupContext without(dry_run);
    EXPECT_FALSE(PostgresInitCommand(without).has_value());
    host.AddTool("postgresql-setup");
    SetupContext with(dry_run);
    const std::optional<SetupCommand> command = PostgresInitCommand(with);
    ASSERT_TRUE(command.has_value());
    // With "bash -c", the first word after the script becomes $0 and the following ones the
    // positional parameters. So "norvex-setup" is the script's name, $1 is systemctl and $2 is
    // postgresql-setup.
    EXPECT_THAT(CommandArgv(*command),
                ElementsAre("bash", "-c", std::string(PostgresInitScript()), "norvex-setup",
                            "systemctl", "postgresql-setup"));
  }
}

// The PostgreSQL initialisation script against a stand-in systemctl and data directory.
struct InitCase {
  const char* name;
  std::string environment;            // "$PGDATA" is replaced by the test's data directory
  std::function<void(const std::filesystem::path&)> prepare;  // prepares the data directory
  int status;
  std::string output;                 // one line, "$PGDATA" replaced; empty: none
  // Whether postgresql-setup must have been called with --initdb.
  bool initdb;
};

TEST(PostgresInitScript, DecidesBetweenReuseInitdbAndRefusal) {
  const auto nothing = [](const std::filesystem::path&) {};
  const auto empty_dir = [](const std::filesystem::path& d) { std::filesystem::create_directory(d); };
  const auto with_version = [](const std::filesystem::path& d) {
    std::filesystem::create_directory(d);
    norvex::testing::WriteFile(d / "PG_VERSION", "16\n");
  };
  // An empty PG_VERSION must not pass for a cluster, nor may initdb run over the directory that
  // holds it.
  const auto empty_version = [](const std::filesystem::path& d) {
    std::filesystem::create_directory(d);
    norvex::testing::WriteFile(d / "PG_VERSION", "");
  };
  // An entry whose name starts with a dot is left out by a plain * pattern and by ls without
  // options; the directory must still count as not empty.
  const auto hidden_entry = [](const std::filesystem::path& d) {
    std::filesystem::create_directory(d);
    norvex::testing::WriteFile(d / ".keep", "");
  };
  const auto plain_file = [](const std::filesystem::path& d) { norvex::testing::WriteFile(d, ""); };
  // A test that follows links reports a dangling one as missing. The expected refusal shows that
  // the link itself is noticed and initdb is not run through it.
  const auto dangling = [](const std::filesystem::path& d) {
    std::filesystem::create_symlink(d.string() + "-gone", d);
  };
  const std::string reuse = "Using existing PostgreSQL cluster in $PGDATA.";
  const std::string not_empty =
      "PostgreSQL data directory is not empty and has no valid PG_VERSION: $PGDATA";
  const std::string cannot_inspect = "Cannot inspect PostgreSQL data directory: $PGDATA";
  // Only an absent or empty data directory leads to initdb, and only a non-empty PG_VERSION to
  // reuse; everything else is refused with status 1. "XPGDATA" checks that the variable's whole
  // name is compared and not just its ending.
  const std::vector<InitCase> cases = {
      {"bare", "LANG=C PGDATA=$PGDATA PGPORT=5432", with_version, 0, reuse, false},
      {"quoted", "\"PGDATA=$PGDATA\" LANG=C", with_version, 0, reuse, false},
      {"only", "PGDATA=$PGDATA", nothing, 0, "", true},
      {"empty directory", "PGDATA=$PGDATA", empty_dir, 0, "", true},
      {"empty PG_VERSION", "PGDATA=$PGDATA", empty_version, 1, not_empty, false},
      {"hidden entry", "PGDATA=$PGDATA", hidden_entry, 1, not_empty, false},
      {"not a directory", "PGDATA=$PGDATA", plain_file, 1, cannot_inspect, false},
      {"dangling link", "PGDATA=$PGDATA", dangling, 1, cannot_inspect, false},
      {"missing", "LANG=C", nothing, 1,
       "Cannot determine PostgreSQL PGDATA from the postgresql service.", false},
      {"prefix only", "XPGDATA=$PGDATA", nothing, 1,
       "Cannot determine PostgreSQL PGDATA from the postgresql service.", false},
      {"relative", "PGDATA=data/pg", nothing, 1,
       "PostgreSQL PGDATA must be an absolute path: data/pg", false},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.name);
    StandinHost host;
    AddShells(host);
    const std::filesystem::path pgdata = host.root() / "pgdata";
    const auto fill = [&](std::string text) {
      // Replaces each "$PGDATA", seven characters long, until none is left; this ends because the
      // inserted path does not contain the placeholder. In "PGDATA=$PGDATA" only the part with the
      // dollar sign matches, which gives "PGDATA=<root>/pgdata".
      for (std::size_t at; (at = text.find("$PGDATA")) != std::string::npos;) {
        text.replace(at, 7, pgdata.string());
      }
      return text;
    };
    host.AddTool("systemctl", SystemctlBody("", "", fill(c.environment)));
    host.AddTool("postgresql-setup", "echo initdb-ran");
    c.prepare(pgdata);
    SetupContext setup(false);
    OutputRecorder output;
    // The optional can be dereferenced because postgresql-setup was put on the PATH above; without
    // that tool there is no command.
    const int status = setup.RunCommand(*PostgresInitCommand(setup), output.Callback());
    EXPECT_EQ(status, c.status);
    std::vector<std::string> lines;
    // The stream is dropped here, so the cases fix the text of the lines but not whether they go
    // to stdout or stderr.
    for (const auto& [line, stream] : output.lines) lines.push_back(line);
    std::vector<std::string> expected;
    if (!c.output.empty()) expected.push_back(fill(c.output));
    if (c.initdb) expected.push_back("initdb-ran");
    EXPECT_EQ(lines, expected);
    const Lines calls = host.CommandLines();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), (std::vector<std::string>{"systemctl", "show",
                                                       "--property=Environment", "--value",
                                                       "postgresql"}));
    if (c.initdb) {
      EXPECT_THAT(calls, Contains(std::vector<std::string>{"postgresql-setup", "--initdb"}));
    } else {
      EXPECT_EQ(calls.size(), 1u);
    }
  }
}

TEST(PostgresInitScript, PassesOnTheFailureOfSystemctl) {
  StandinHost host;
  AddShells(host);
  // Status 4 must come out unchanged, and the single recorded call shows that the script stopped
  // before postgresql-setup.
  host.AddTool("systemctl", "exit 4");
  host.AddTool("postgresql-setup");
  SetupContext setup(false);
  EXPECT_EQ(setup.RunCommand(*PostgresInitCommand(setup)), 4);
  EXPECT_EQ(host.CommandLines().size(), 1u);
}

// The director check script: what it runs for each combination of User, Group and id.
TEST(DirectorCheckScript, AddsTheServiceUserAndGroup) {
  const struct {
    const char* name;
    std::string user, group;
    // False leaves id off the PATH altogether, which must give the same message as an id that
    // fails or prints nothing.
    bool with_id;
    std::string id_body;
    int status;
    std::vector<std::string> director;  // the director's argv; empty: not run
    std::string error;
  } cases[] = {
      {"neither", "", "", true, "exit 0", 0, {"norvex-dir", "-t"}, ""},
      {"both", "norvex", "tape", true, "exit 0", 0,
       {"norvex-dir", "-t", "--user", "norvex", "--group", "tape"}, ""},
      {"group only", "", "tape", true, "exit 0", 0, {"norvex-dir", "-t", "--group", "tape"}, ""},
      {"user resolved", "norvex", "", true, "echo backup", 0,
       {"norvex-dir", "-t", "--user", "norvex", "--group", "backup"}, ""},
      {"no id", "norvex", "", false, "", 1, {},
       "Cannot resolve the Director user's primary group; set Group= in the service unit."},
      {"id fails", "norvex", "", true, "exit 1", 1, {},
       "Cannot resolve the Director user's primary group; set Group= in the service unit."},
      {"id empty", "norvex", "", true, "exit 0", 1, {},
       "Cannot resolve the Director user's primary group; set Group= in the service unit."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandinHost host;
    AddShells(host);
    host.AddTool("systemctl", SystemctlBody(c.user, c.group));
    host.AddTool("norvex-dir");
    if (c.with_id) host.AddTool("id", c.id_body);
    SetupContext setup(false);
    OutputRecorder output;
    // The package manager only selects the unit name: Dnf asks about norvex-dir, Apt about
    // norvex-director. The program that is run is norvex-dir for both.
    EXPECT_EQ(setup.RunCommand(DirectorCatalogCheckCommand(PackageManager::Dnf), output.Callback()),
              c.status);
    Lines expected{ShowDirector("norvex-dir", "User"), ShowDirector("norvex-dir", "Group")};
    if (c.with_id && c.group.empty() && !c.user.empty()) {
      expected.push_back({"id", "-gn", "--", c.user});
    }
    if (!c.director.empty()) expected.push_back(c.director);
    EXPECT_EQ(host.CommandLines(), expected);
    if (!c.error.empty()) {
      // The message must be the only line of output, and it must arrive on stderr.
      EXPECT_THAT(output.lines, ElementsAre(std::make_pair(c.error, std::string("stderr"))));
    }
  }
}

// First without the norvex-dir program, where any non-zero status will do, then with a systemctl
// that fails. In the second case the script stops at its first question, so neither the Group nor
// the director is reached.
TEST(DirectorCheckScript, FailsWithoutTheDirectorOrItsUnit) {
  {
    StandinHost host;
    AddShells(host);
    host.AddTool("systemctl", SystemctlBody("", ""));
    SetupContext setup(false);
    EXPECT_NE(setup.RunCommand(DirectorCatalogCheckCommand(PackageManager::Apt), {}), 0);
  }
  {
    StandinHost host;
    AddShells(host);
    host.AddTool("systemctl", "exit 1");
    host.AddTool("norvex-dir");
    SetupContext setup(false);
    EXPECT_EQ(setup.RunCommand(DirectorCatalogCheckCommand(PackageManager::Apt), {}), 1);
    EXPECT_EQ(host.CommandLines(), (Lines{ShowDirector("norvex-director", "User")}));
  }
}

TEST(PathAbsentTestCommand, ExitStatusTellsWhetherAnythingIsThere) {
  StandinHost host;
  AddShells(host);
  SetupContext setup(false);
  // A blank, a semicolon and a command substitution in the name: if the shell interpreted any of
  // it, the test would look at some other path and the 0 and 1 below would not both come out.
  const std::filesystem::path path = host.root() / "a file; $(echo x)";
  const auto directory = setup.CheckDirectory(path.parent_path());
  EXPECT_EQ(setup.RunCommand(PathAbsentTestCommand(path, directory), {}), 0);
  norvex::testing::WriteFile(path, "");
  EXPECT_EQ(setup.RunCommand(PathAbsentTestCommand(path, directory), {}), 1);
  std::filesystem::remove(path);
  std::filesystem::create_symlink(host.root() / "nowhere", path);
  EXPECT_EQ(setup.RunCommand(PathAbsentTestCommand(path, directory), {}), 0);  // like test -e
}

// A host for the catalog step: real shells and install, recording systemctl, a director
// whose "-t" exits with director_status and, optionally, postgresql-setup.
struct CatalogHost {
  explicit CatalogHost(int director_status, bool postgresql_setup = false) {
    AddShells(host);
    host.LinkRealTool("install");
    // The directory "pg" is not created, so on a host with postgresql-setup the initialisation
    // script takes the initdb branch.
    host.AddTool("systemctl", SystemctlBody("", "", "PGDATA=" + (host.root() / "pg").string()));
    // Succeeds for every command, and with it the check whether PostgreSQL answers, which also
    // goes through su.
    host.AddTool("su");
    host.AddTool("norvex-dir", "exit " + std::to_string(director_status));
    host.AddTool("id");
    if (postgresql_setup) host.AddTool("postgresql-setup");
    // The parent directory does not exist yet. Tests that want a marker create it first; in the
    // others the step has to create it before it can write the marker.
    marker = host.root() / "var-lib" / ".catalog-initialized";
  }

  StandinHost host;
  std::filesystem::path marker;
};

// Expected only from the web step, which ends by enabling these services; the terminal stage does
// not request it.
const std::vector<std::string> kEnableAptCore{"systemctl", "enable", "--now", "norvex-director",
                                              "norvex-storage", "norvex-filedaemon"};

struct WebCatalogRun {
  // Stays at -1 if the step throws, so an exception cannot be mistaken for a command's exit
  // status.
  int status = -1;
  std::string error;
  std::vector<std::string> texts;  // output lines that are not command announcements
  std::vector<std::string> lines;  // every output line
};

// Runs the whole web step and keeps both ways it can fail: a command's non-zero status is
// returned, while an invalid catalog or an unreadable marker arrives as an exception whose text
// goes to error.
WebCatalogRun RunWebCatalog(const CatalogHost& host, bool dry_run) {
  SetupContext setup(dry_run);
  WizardSession wizard;
  SessionContext ctx{setup, wizard, true, host.marker, host.host.root() / "admin.conf"};
  StepEvents events;
  WebCatalogRun run;
  try {
    run.status = InitializeCatalog(events.codec(), ctx);
  } catch (const std::exception& error) {
    run.error = error.what();
  }
  run.lines = events.OutputLines();
  for (const std::string& line : run.lines) {
    // Announced commands start with "$ "; what remains are the messages to the user.
    if (line.rfind("$ ", 0) != 0) run.texts.push_back(line);
  }
  return run;
}

// The quiet check prints nothing when it fails, so texts stays empty and the message appears only
// in the exception.
TEST(InitializeCatalog, FreshAptHostWithoutWorkingCatalogFailsWithoutMarker) {
  CatalogHost catalog(1);
  const WebCatalogRun run = RunWebCatalog(catalog, false);
  EXPECT_EQ(run.error, kCreatedInvalid);
  EXPECT_FALSE(std::filesystem::exists(catalog.marker));
  // Quiet check, then the deciding check: no catalog scripts on apt.
  EXPECT_EQ(catalog.host.CommandLines(),
            Concat({{kEnablePostgres, kPostgresAnswers}, DirectorCheckCalls("norvex-director"),
                    DirectorCheckCalls("norvex-director")}));
  EXPECT_THAT(run.texts, IsEmpty());
}

TEST(InitializeCatalog, WorkingCatalogWithoutMarkerIsReusedAndMarked) {
  CatalogHost catalog(0, true);
  const WebCatalogRun run = RunWebCatalog(catalog, false);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.texts, (std::vector<std::string>{kReusing}));
  const Lines calls = catalog.host.CommandLines();
  // Guards the indexing and the begin() + 2 below. The first two calls belong to the cluster
  // initialisation, the rest to the step proper.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"systemctl", "show", "--property=Environment",
                                                "--value", "postgresql"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"postgresql-setup", "--initdb"}));
  EXPECT_EQ(Lines(calls.begin() + 2, calls.end()),
            Concat({{kEnablePostgres, kPostgresAnswers}, DirectorCheckCalls("norvex-director"), {kEnableAptCore}}));
  ASSERT_TRUE(std::filesystem::is_regular_file(catalog.marker));
  EXPECT_EQ(std::filesystem::file_size(catalog.marker), 0u);
  // The marker must be an empty file with exactly this mode, matching the "install -m 0640
  // /dev/null" shown in the dry run.
  EXPECT_EQ(ModeOf(catalog.marker), 0640u);
}

// postgresql-setup is available here, yet neither it nor the enabling of PostgreSQL appears: with
// a marker the web step goes straight to the director check.
TEST(InitializeCatalog, MarkerWithWorkingDirectorOnlyEnablesTheCoreServices) {
  CatalogHost catalog(0, true);
  std::filesystem::create_directories(catalog.marker.parent_path());
  std::filesystem::create_directory(catalog.marker);  // any file type counts
  const WebCatalogRun run = RunWebCatalog(catalog, false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.texts, (std::vector<std::string>{"Checking the configured Norvex catalog.",
                                                 "The configured Norvex catalog is available."}));
  EXPECT_EQ(catalog.host.CommandLines(),
            Concat({DirectorCheckCalls("norvex-director"), {kEnableAptCore}}));
}

TEST(InitializeCatalog, UninspectableMarkerIsAnError) {
  CatalogHost catalog(0);
  // Linux file systems commonly limit a name to 255 bytes, so looking at a name of 300 fails with
  // an error other than "not found". The step must report that and not treat the marker as absent,
  // since a fresh setup would follow.
  catalog.marker = catalog.host.root() / std::string(300, 'm');
  const WebCatalogRun run = RunWebCatalog(catalog, false);
  EXPECT_EQ(run.error, "Cannot inspect catalog initialization marker: File name too long");
  EXPECT_THAT(catalog.host.CommandLines(), IsEmpty());
}

TEST(InitializeCatalog, FailingPostgresqlEndsTheStep) {
  CatalogHost catalog(0);
  // Takes the place of the systemctl added by CatalogHost. There is no postgresql-setup on this
  // host, so enabling PostgreSQL is the first call, and its status 5 is returned rather than
  // thrown.
  catalog.host.AddTool("systemctl", "exit 5");
  const WebCatalogRun run = RunWebCatalog(catalog, false);
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(catalog.host.CommandLines(), (Lines{kEnablePostgres}));
  EXPECT_FALSE(std::filesystem::exists(catalog.marker));
}

TEST(InitializeCatalog, DryRunPreviewsWithoutInspectingOrChecking) {
  CatalogHost catalog(0, true);
  // A dry run that looked at the marker would end with the error of the previous test but one.
  catalog.marker = catalog.host.root() / std::string(300, 'm');  // inspecting it would fail
  const WebCatalogRun run = RunWebCatalog(catalog, true);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.status, 0);
  const std::string note = "[preview] dry run: command not executed.";
  // Every announced command is followed by the note. Only the script needs quoting, so it goes
  // through ShellQuoteJoin alone and the plain words after it are appended as they are. The
  // director check is missing from the list, while the check that PostgreSQL answers is still
  // previewed.
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{
                "$ bash -c " + ShellQuoteJoin({std::string(PostgresInitScript())}) +
                    " norvex-setup systemctl postgresql-setup",
                note, "$ systemctl enable --now postgresql", note,
                ShellPromptLine(PostgresqlAnswerCheckCommand()), note,
                "$ cd " + catalog.marker.parent_path().string() + " && install -m 0640 /dev/null " +
                    catalog.marker.filename().string(), note,
                "$ systemctl enable --now norvex-director norvex-storage norvex-filedaemon",
                note}));
  EXPECT_THAT(catalog.host.CommandLines(), IsEmpty());
}

// The web step works out the package manager from the machine, so this test supplies dnf and an
// os-release file, the latter through a private mount.
TEST(InitializeCatalog, RpmHostRunsTheCatalogScriptsInOrder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  CatalogHost catalog(1);
  catalog.host.AddTool("dnf");
  // The call is "su postgres -c <script>", so $3 is the script's path. Only the last script fails,
  // with 6; the PostgreSQL answer check does not match the pattern and succeeds.
  catalog.host.AddTool("su", "case \"$3\" in *grant_norvex_privileges) exit 6;; esac");
  const std::filesystem::path os_release =
      norvex::testing::WriteOsRelease(catalog.host, "rocky", "9.4");
  StepEvents events;
  const int status = norvex::testing::RunWithPrivateMounts({}, os_release, [&] {
    SetupContext setup(false);
    WizardSession wizard;
    SessionContext ctx{setup, wizard, true, catalog.marker, catalog.host.root() / "admin.conf"};
    return InitializeCatalog(events.codec(), ctx);
  });
  EXPECT_EQ(status, 6);
  EXPECT_EQ(catalog.host.CommandLines(),
            Concat({{kEnablePostgres, kPostgresAnswers}, DirectorCheckCalls("norvex-dir"),
                    {{"su", "postgres", "-c", "/usr/lib/norvex/scripts/create_norvex_database"},
                     {"su", "postgres", "-c", "/usr/lib/norvex/scripts/make_norvex_tables"},
                     {"su", "postgres", "-c", "/usr/lib/norvex/scripts/grant_norvex_privileges"}}}));
  EXPECT_THAT(events.OutputLines(),
              Contains("$ su postgres -c /usr/lib/norvex/scripts/grant_norvex_privileges"));
  EXPECT_FALSE(std::filesystem::exists(catalog.marker));
}

TEST(InitializeCatalog, DefaultMarkerInPrivateMounts) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  CatalogHost catalog(0);
  const std::filesystem::path marker = "/var/lib/norvex/.catalog-initialized";
  // Remembered so that the end of the test can show that the host's own directory was neither
  // created nor removed.
  const bool host_had_norvex = std::filesystem::exists("/var/lib/norvex");
  StepEvents events;
  const int status = norvex::testing::RunWithPrivateMounts({"/var/lib/norvex"}, {}, [&] {
    SetupContext setup(false);
    WizardSession wizard;
    SessionContext ctx{setup, wizard, true, marker, "/etc/norvex/norvex-dir.d/console/admin.conf"};
    // The different return values tell where the check inside the namespace failed: 1 for the
    // step, 2 for a missing marker, 3 for a marker of the wrong type, mode, owner or size.
    if (InitializeCatalog(events.codec(), ctx) != 0) return 1;
    struct stat info {};
    if (::stat(marker.c_str(), &info) != 0) return 2;
    // The mask 07777 keeps the set-id and sticky bits in the comparison, so exactly 0640 is
    // required and not just matching read and write bits.
    return S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0640 && info.st_uid == 0 &&
                   info.st_size == 0
               ? 0
               : 3;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::filesystem::exists("/var/lib/norvex"), host_had_norvex);
  EXPECT_THAT(events.OutputLines(), Contains(kReusing));
}

// The terminal stage takes the package manager as given, so rpm hosts run here too.
struct TerminalCatalogRun {
  bool ok = false;
  std::string out, err;
};

// The capture starts before the StepIo is built on the standard streams, and the texts are fetched
// once the stage has ended. A failed stage is reported through the returned status and stderr, so
// nothing is caught here.
TerminalCatalogRun RunTerminalCatalog(CatalogHost& catalog, PackageManager pm, bool dry_run) {
  SetupContext setup(dry_run);
  TerminalCatalogRun run;
  CapturedOutput captured;
  terminal::TerminalStepIo io(setup, terminal::StandardStreams());
  run.ok = terminal::PrepareCatalog(io, pm, catalog.marker) == 0;
  run.out = captured.Out();
  run.err = captured.Err();
  return run;
}

// Gives the calls for the first count scripts; count must not exceed the three in the table, since
// the index is not checked. The Dnf list also serves the Zypper test because both use the same
// paths.
Lines ScriptCalls(std::size_t count) {
  const std::vector<std::string> scripts = CatalogScriptPaths(PackageManager::Dnf);
  Lines calls;
  for (std::size_t i = 0; i < count; ++i) calls.push_back({"su", "postgres", "-c", scripts[i]});
  return calls;
}

TEST(TerminalCatalogStage, FreshRpmHostRunsTheScriptsInOrderAndMarks) {
  CatalogHost catalog(0);
  // The director works only once the tables exist.
  const std::string tables = (catalog.host.root() / "tables").string();
  catalog.host.AddTool("su", "case \"$3\" in *make_norvex_tables) : > '" + tables + "';; esac");
  catalog.host.AddTool("norvex-dir", "test -e '" + tables + "'");
  const TerminalCatalogRun run = RunTerminalCatalog(catalog, PackageManager::Dnf, false);
  EXPECT_TRUE(run.ok) << run.err;
  EXPECT_EQ(catalog.host.CommandLines(),
            Concat({{kEnablePostgres, kPostgresAnswers}, DirectorCheckCalls("norvex-dir"), ScriptCalls(3),
                    DirectorCheckCalls("norvex-dir")}));
  EXPECT_TRUE(std::filesystem::is_regular_file(catalog.marker));
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(run.out, Not(HasSubstr(kReusing)));
}

// The second script exits with 3, so ScriptCalls(2) is expected: the third script and the deciding
// check are not reached, and the message names the failing command with its status.
TEST(TerminalCatalogStage, FirstFailingScriptStopsTheStage) {
  CatalogHost catalog(1);
  catalog.host.AddTool("su", "case \"$3\" in *make_norvex_tables) exit 3;; esac");
  const TerminalCatalogRun run = RunTerminalCatalog(catalog, PackageManager::Zypper, false);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(catalog.host.CommandLines(),
            Concat({{kEnablePostgres, kPostgresAnswers}, DirectorCheckCalls("norvex-dir"), ScriptCalls(2)}));
  EXPECT_EQ(run.err, "Command failed (exit 3): su postgres -c "
                     "/usr/lib/norvex/scripts/make_norvex_tables\n");
  EXPECT_FALSE(std::filesystem::exists(catalog.marker));
}

// All three scripts succeed but the director still refuses the catalog. The second check, not the
// scripts' success, decides about the marker.
TEST(TerminalCatalogStage, CatalogStillInvalidAfterTheScriptsLeavesNoMarker) {
  CatalogHost catalog(1);
  const TerminalCatalogRun run = RunTerminalCatalog(catalog, PackageManager::Dnf, false);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(catalog.host.CommandLines(),
            Concat({{kEnablePostgres, kPostgresAnswers}, DirectorCheckCalls("norvex-dir"), ScriptCalls(3),
                    DirectorCheckCalls("norvex-dir")}));
  EXPECT_THAT(run.err, HasSubstr(std::string(kCreatedInvalid) + "\n"));
  EXPECT_FALSE(std::filesystem::exists(catalog.marker));
}

TEST(TerminalCatalogStage, MarkerStillPreparesPostgresqlThenReuses) {
  CatalogHost catalog(0, true);
  std::filesystem::create_directories(catalog.marker.parent_path());
  norvex::testing::WriteFile(catalog.marker, "kept");
  const TerminalCatalogRun run = RunTerminalCatalog(catalog, PackageManager::Apt, false);
  EXPECT_TRUE(run.ok) << run.err;
  const Lines calls = catalog.host.CommandLines();
  // Two calls for the cluster initialisation, two for enabling and querying PostgreSQL, and three
  // for the director check.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[1], (std::vector<std::string>{"postgresql-setup", "--initdb"}));
  EXPECT_EQ(Lines(calls.begin() + 2, calls.end()),
            Concat({{kEnablePostgres, kPostgresAnswers}, DirectorCheckCalls("norvex-director")}));
  EXPECT_EQ(run.out, std::string(kReusing) + "\n");
  // The marker's presence is an answer of the absence test, not a failure.
  EXPECT_EQ(run.err, "");
  // The old content shows that a marker already present is left alone and not installed anew.
  EXPECT_EQ(norvex::testing::ReadFile(catalog.marker), "kept");
}

TEST(TerminalCatalogStage, DryRunPreviewsEveryChangeAndNoCheck) {
  CatalogHost catalog(0, true);
  const TerminalCatalogRun run = RunTerminalCatalog(catalog, PackageManager::Dnf, true);
  EXPECT_TRUE(run.ok);
  EXPECT_THAT(catalog.host.CommandLines(), IsEmpty());
  // The previews in order (the initialisation script's own lines are part of its preview).
  std::size_t at = 0;
  // The script is long, so only its beginning and its end are looked for, with the trailing
  // arguments as part of the end.
  for (const std::string& preview : std::vector<std::string>{
           "[preview] bash -c '\nenvironment=",
           "--initdb\n' norvex-setup systemctl postgresql-setup\n",
           "[preview] systemctl enable --now postgresql\n",
        "[preview] su postgres -c /usr/lib/norvex/scripts/create_norvex_database\n",
        "[preview] su postgres -c /usr/lib/norvex/scripts/make_norvex_tables\n",
        "[preview] su postgres -c /usr/lib/norvex/scripts/grant_norvex_privileges\n",
        "[preview] cd " + catalog.marker.parent_path().string() +
            " && install -m 0640 /dev/null " + catalog.marker.filename().string() + "\n"}) {
    // Each search starts behind the previous match, so a preview that is present but too early
    // counts as missing.
    const std::size_t found = run.out.find(preview, at);
    ASSERT_NE(found, std::string::npos) << preview << "\nin\n" << run.out;
    at = found + preview.size();
  }
  // The absence test and the director check change nothing and depend on the real machine, so a
  // dry run must not mention them.
  EXPECT_THAT(run.out, AllOf(Not(HasSubstr("test ! -e")), Not(HasSubstr("norvex-dir"))));
}

}  // namespace
}  // namespace norvex
