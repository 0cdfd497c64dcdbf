/*
 * Builds the commands that prepare PostgreSQL, check the director's catalog, write the catalog
 * marker and start the services, but runs none of them: callers get each SetupCommand and execute
 * it. The two embedded scripts read their inputs as positional parameters, so a builder's argument
 * order must match its script. The package manager chooses the unit names and catalog scripts, and
 * RequireSupported guards both choices, so builders that need unit names throw for an unsupported
 * one.
 */
#include "setup/catalog.h"

#include <stdexcept>

#include "setup/service_manager.h"

namespace norvex {
namespace {

constexpr const char* kPostgresUser = "postgres";

// Takes systemctl as $1 and postgresql-setup as $2. PGDATA is read from the unit's environment,
// quoted or not: PGDATA=/srv/pg gives /srv/pg, while OLD_PGDATA=/srv/pg does not match. A
// non-empty PG_VERSION means a cluster exists, so the script ends with 0 and a repeated run
// initialises nothing. A directory with other contents, hidden files included, is refused. The
// final exec makes postgresql-setup's status the script's own.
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

// Runs the director's -t check with the user and group of its service unit, so that it is tested
// with the service's rights and not the caller's. With a User= but no Group=, id looks up the
// primary group, and the script stops if that fails. The set lines grow the argument list piece by
// piece, which leaves out --user or --group when its value is empty.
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
  // Reached by a value cast from outside the enumeration, which matches no case above.
  throw std::invalid_argument("Unsupported package manager");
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
  // The argument after the script text becomes $0, so the two tools land in $1 and $2. The script
  // needs bash for its [[ =~ ]] match and arrays.
  return SetupCommand{SetupTool::Bash,
                      {"-c", std::string(kPostgresInitScript), kScriptName},
                      {SetupTool::Systemctl, SetupTool::PostgresqlSetup},
                      {},
                      "PostgreSQL initialisation script"};
}

SetupCommand EnablePostgresqlCommand() {
  return EnableAndStartCommand({std::string(kPostgresqlUnit)});
}

SetupCommand PostgresScriptCommand(const std::string& path) {
  return SuCommand({kPostgresUser, "-c", path});
}

SetupCommand DirectorCatalogCheckCommand(PackageManager pm) {
  // The unit name is $1 and the tools follow as $2 to $4, in the order the script assigns them.
  // This script keeps to plain sh.
  return SetupCommand{SetupTool::Sh,
                      {"-c", std::string(kDirectorCheckScript), kScriptName,
                       CoreServiceNames(pm).front()},
                      {SetupTool::Systemctl, SetupTool::NorvexDir, SetupTool::Id},
                      {},
                      "Director catalog check script"};
}

SetupCommand PathAbsentTestCommand(const std::filesystem::path& path,
                                   std::shared_ptr<const CheckedDirectory> directory) {
  // The name is passed as $1 and not pasted into the script, so spaces or quotes in it need no
  // escaping.
  SetupCommand test = ShCommand({"-c", "test ! -e \"$1\"", kScriptName, path.filename().string()});
  test.answer_statuses = {kPathExistsStatus};
  return InDirectory(std::move(test), path.parent_path(), std::move(directory));
}

SetupCommand CatalogMarkerCommand(const std::filesystem::path& marker,
                                  std::shared_ptr<const CheckedDirectory> directory) {
  // Installing /dev/null creates an empty file and sets its mode in one command.
  return InDirectory(InstallCommandOf({"-m", "0640", "/dev/null", marker.filename().string()}),
                     marker.parent_path(), std::move(directory));
}

SetupCommand EnableCoreServicesCommand(PackageManager pm) {
  return EnableAndStartCommand(CoreServiceNames(pm));
}

}  // namespace norvex
