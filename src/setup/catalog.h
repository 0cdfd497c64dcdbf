#pragma once
// The catalog database: PostgreSQL preparation, the Norvex catalog scripts, the director's
// catalog check, the catalog marker and the core services.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exec/setup_command.h"
#include "exec/setup_context.h"
#include "host/package_manager.h"

namespace norvex {

// Director, storage daemon, file daemon, always in this order.
// Throws std::invalid_argument "Unsupported package manager: unknown" for Unknown and
// "Unsupported package manager" outside the enumeration.
std::vector<std::string> CoreServiceNames(PackageManager pm);

// The Norvex catalog scripts to run as the postgres user, in order (none on apt).
// Same errors as CoreServiceNames.
std::vector<std::string> CatalogScriptPaths(PackageManager pm);

// The shell scripts run by PostgresInitCommand and DirectorCatalogCheckCommand.
std::string_view PostgresInitScript();
std::string_view DirectorCheckScript();

// bash -c <PostgresInitScript> norvex-setup <systemctl> <postgresql-setup>; only when
// postgresql-setup is on the PATH (asked also in a dry run), otherwise nothing.
std::optional<SetupCommand> PostgresInitCommand(const SetupContext& context);

// systemctl enable --now postgresql
SetupCommand EnablePostgresqlCommand();

// su postgres -c <path>
SetupCommand PostgresScriptCommand(const std::string& path);

// sh -c <DirectorCheckScript> norvex-setup <director unit> <systemctl> <norvex-dir> <id>
SetupCommand DirectorCatalogCheckCommand(PackageManager pm);

// The absence test's status when something exists at the path: an answer, not a failure.
inline constexpr int kPathExistsStatus = 1;

// cd <parent> && sh -c 'test ! -e "$1"' norvex-setup <name>: status 0 when nothing exists
// at path; run in directory, path's parent as checked (null in a dry run).
SetupCommand PathAbsentTestCommand(const std::filesystem::path& path,
                                   std::shared_ptr<const CheckedDirectory> directory);

// cd <parent> && install -m 0640 /dev/null <name>; run in directory as above.
SetupCommand CatalogMarkerCommand(const std::filesystem::path& marker,
                                  std::shared_ptr<const CheckedDirectory> directory);

// Where a finished catalog initialisation is recorded on a real host.
inline constexpr const char kCatalogMarkerPath[] = "/var/lib/norvex/.catalog-initialized";

// systemctl enable --now <the three CoreServiceNames>
SetupCommand EnableCoreServicesCommand(PackageManager pm);

}  // namespace norvex
