#include "setup/catalog.h"

#include <sys/stat.h>

#include <cerrno>
#include <iostream>
#include <stdexcept>

#include "base/error_text.h"
#include "session/events.h"
#include "session/session_context.h"
#include "setup/service_manager.h"
#include "setup/terminal_stages.h"
#include "setup/web_steps.h"
#include "terminal/terminal_run.h"

namespace norvex {
namespace {

constexpr const char* kPostgresUser = "postgres";

constexpr const char* kCheckingCatalog = "Checking the configured Norvex catalog.";
constexpr const char* kCatalogAvailable = "The configured Norvex catalog is available.";
constexpr const char* kReusingCatalog = "Reusing the existing configured Norvex catalog.";
constexpr const char* kMarkedCatalogInvalid =
    "The catalog marker exists but the configured catalog could not be validated. Check "
    "PostgreSQL and the Director catalog configuration before retrying.";
constexpr const char* kCreatedCatalogInvalid =
    "The configured catalog could not be validated. Check PostgreSQL and the Director "
    "catalog configuration before retrying.";

constexpr std::string_view kPostgresInitScript = R"script(
environment=$("$1" show --property=Environment --value postgresql) || exit $?
pgdata_pattern='(^|[[:space:]])("PGDATA=([^"\\]+)"|PGDATA=([^[:space:]"\\]+))($|[[:space:]])'
if [[ $environment =~ $pgdata_pattern ]]; then
  pgdata=${BASH_REMATCH[3]:-${BASH_REMATCH[4]}}
else
  echo "Cannot determine PostgreSQL PGDATA from the postgresql service." >&2
  exit 1
fi
if [[ $pgdata != /* ]]; then
  echo "PostgreSQL PGDATA must be an absolute path: $pgdata" >&2
  exit 1
fi
if [[ -f "$pgdata/PG_VERSION" && -s "$pgdata/PG_VERSION" ]]; then
  echo "Using existing PostgreSQL cluster in $pgdata."
  exit 0
fi
if [[ -e $pgdata || -L $pgdata ]]; then
  if [[ ! -d $pgdata || ! -r $pgdata || ! -x $pgdata ]]; then
    echo "Cannot inspect PostgreSQL data directory: $pgdata" >&2
    exit 1
  fi
  shopt -s nullglob dotglob
  entries=("$pgdata"/*)
  if (( ${#entries[@]} != 0 )); then
    echo "PostgreSQL data directory is not empty and has no valid PG_VERSION: $pgdata" >&2
    exit 1
  fi
fi
exec "$2" --initdb
)script";

constexpr std::string_view kDirectorCheckScript = R"script(
service=$1
systemctl=$2
director=$3
id=$4
user=$("$systemctl" show "$service" --property=User --value) || exit 1
group=$("$systemctl" show "$service" --property=Group --value) || exit 1
if [ -n "$user" ] && [ -z "$group" ]; then
  if [ -z "$id" ] || ! group=$("$id" -gn -- "$user") || [ -z "$group" ]; then
    echo "Cannot resolve the Director user's primary group; set Group= in the service unit." >&2
    exit 1
  fi
fi
set -- "$director" -t
if [ -n "$user" ]; then set -- "$@" --user "$user"; fi
if [ -n "$group" ]; then set -- "$@" --group "$group"; fi
exec "$@"
)script";

// Throws the errors shared by the per-package-manager tables.
void RequireSupported(PackageManager pm) {
  switch (pm) {
    case PackageManager::Apt:
    case PackageManager::Dnf:
    case PackageManager::Yum:
    case PackageManager::Zypper:
      return;
    case PackageManager::Unknown:
      throw std::invalid_argument("Unsupported package manager: unknown");
  }
  throw std::invalid_argument("Unsupported package manager");
}

// Whether anything exists at path (following symbolic links, like test -e).
bool MarkerExists(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) return false;
  throw std::runtime_error("Cannot inspect catalog initialization marker: " +
                           ErrorText(error));
}

// Only the exit status counts; the output is dropped.
int RunQuietly(const SetupContext& setup, const SetupCommand& command) {
  return setup.RunCommand(command, [](std::string_view, std::string_view) {});
}

}  // namespace

std::vector<std::string> CoreServiceNames(PackageManager pm) {
  RequireSupported(pm);
  if (pm == PackageManager::Apt) return {"norvex-director", "norvex-storage", "norvex-filedaemon"};
  return {"norvex-dir", "norvex-sd", "norvex-fd"};
}

std::vector<std::string> CatalogScriptPaths(PackageManager pm) {
  RequireSupported(pm);
  if (pm == PackageManager::Apt) return {};
  return {"/usr/lib/norvex/scripts/create_norvex_database",
          "/usr/lib/norvex/scripts/make_norvex_tables",
          "/usr/lib/norvex/scripts/grant_norvex_privileges"};
}

std::string_view PostgresInitScript() { return kPostgresInitScript; }
std::string_view DirectorCheckScript() { return kDirectorCheckScript; }

std::optional<SetupCommand> PostgresInitCommand(const SetupContext& context) {
  if (!context.HasTool(SetupTool::PostgresqlSetup)) return std::nullopt;
  return SetupCommand{SetupTool::Bash,
                      {"-c", std::string(kPostgresInitScript), kScriptName},
                      {SetupTool::Systemctl, SetupTool::PostgresqlSetup}};
}

SetupCommand EnablePostgresqlCommand() {
  return EnableAndStartCommand({std::string(kPostgresqlUnit)});
}

SetupCommand PostgresScriptCommand(const std::string& path) {
  return SuCommand({kPostgresUser, "-c", path});
}

SetupCommand DirectorCatalogCheckCommand(PackageManager pm) {
  return SetupCommand{SetupTool::Sh,
                      {"-c", std::string(kDirectorCheckScript), kScriptName,
                       CoreServiceNames(pm).front()},
                      {SetupTool::Systemctl, SetupTool::NorvexDir, SetupTool::Id}};
}

SetupCommand PathAbsentTestCommand(const std::filesystem::path& path) {
  SetupCommand test = ShCommand({"-c", "test ! -e \"$1\"", kScriptName, path.string()});
  test.answer_statuses = {kPathExistsStatus};
  return test;
}

SetupCommand CatalogMarkerCommand(const std::filesystem::path& marker) {
  return InstallCommandOf({"-D", "-m", "0640", "/dev/null", marker.string()});
}

SetupCommand EnableCoreServicesCommand(PackageManager pm) {
  return EnableAndStartCommand(CoreServiceNames(pm));
}

int InitializeCatalog(WsCodec& codec, const SessionContext& ctx) {
  const PackageManager pm = SessionOsInfo(ctx).package_manager;
  const SetupContext& setup = ctx.setup;
  const std::vector<std::string> scripts = CatalogScriptPaths(pm);
  const SetupCommand check = DirectorCatalogCheckCommand(pm);
  const auto report = [&](std::string_view line) { SendOutput(codec, line, {}); };
  const auto run = [&](const SetupCommand& command) { return web::Run(command, codec, ctx, {}); };

  if (!setup.IsDryRun() && MarkerExists(ctx.catalog_marker_path)) {
    report(kCheckingCatalog);
    if (run(check) != 0) throw std::runtime_error(kMarkedCatalogInvalid);
    report(kCatalogAvailable);
    return run(EnableCoreServicesCommand(pm));
  }

  if (const auto init = PostgresInitCommand(setup)) {
    if (const int rc = run(*init); rc != 0) return rc;
  }
  if (const int rc = run(EnablePostgresqlCommand()); rc != 0) return rc;

  const bool reuse = !setup.IsDryRun() && RunQuietly(setup, check) == 0;
  if (reuse) {
    report(kReusingCatalog);
  } else {
    for (const std::string& script : scripts) {
      if (const int rc = run(PostgresScriptCommand(script)); rc != 0) return rc;
    }
    if (!setup.IsDryRun() && run(check) != 0) throw std::runtime_error(kCreatedCatalogInvalid);
  }
  if (const int rc = run(CatalogMarkerCommand(ctx.catalog_marker_path)); rc != 0) return rc;
  return run(EnableCoreServicesCommand(pm));
}

bool TerminalCatalogStage(SetupContext& setup, PackageManager pm,
                          const std::filesystem::path& marker_path) {
  const std::vector<std::string> scripts = CatalogScriptPaths(pm);
  const SetupCommand check = DirectorCatalogCheckCommand(pm);
  const auto run = [&](const SetupCommand& command) { return terminal::Run(command, setup, {}); };

  // A failing absence test means the marker exists; in a dry run it counts as absent.
  const bool marker_exists = !setup.IsDryRun() && !run(PathAbsentTestCommand(marker_path));

  if (const auto init = PostgresInitCommand(setup)) {
    if (!run(*init)) return false;
  }
  if (!run(EnablePostgresqlCommand())) return false;

  if (marker_exists) {
    if (!run(check)) {
      std::cerr << kMarkedCatalogInvalid << "\n";
      return false;
    }
    std::cout << kReusingCatalog << "\n";
    return true;
  }

  const bool reuse = !setup.IsDryRun() && RunQuietly(setup, check) == 0;
  if (reuse) {
    std::cout << kReusingCatalog << "\n";
  } else {
    for (const std::string& script : scripts) {
      if (!run(PostgresScriptCommand(script))) return false;
    }
    if (!setup.IsDryRun() && !run(check)) {
      std::cerr << kCreatedCatalogInvalid << "\n";
      return false;
    }
  }
  return run(CatalogMarkerCommand(marker_path));
}

}  // namespace norvex
