#pragma once
// The catalog operations: the marker looked for, PostgreSQL prepared, a marked catalog
// checked, the catalog created or reused and marked. Each front-end calls them in its own
// order and says its own lines around them.

#include <filesystem>

#include "host/package_manager.h"
#include "setup/step_io.h"

namespace norvex {

inline constexpr const char* kMarkedCatalogInvalid =
    "The catalog marker exists but the configured catalog could not be validated. Check "
    "PostgreSQL and the Director catalog configuration before retrying.";
inline constexpr const char* kReusingCatalog = "Reusing the existing configured Norvex catalog.";

// Whether anything exists at the marker's path (following symbolic links, like test -e),
// by its file status; false in a dry run. Throws std::runtime_error "Cannot inspect catalog
// initialization marker: <reason>" when the status cannot be read.
bool CatalogMarkerExists(StepIo& io, const std::filesystem::path& marker);

// The same question asked by running the absence test (PathAbsentTestCommand); false in a
// dry run.
bool CatalogMarkerTestedPresent(StepIo& io, const std::filesystem::path& marker);

// postgresql-setup's initialisation where the host has it, then PostgreSQL enabled and
// started, and the check that it answers; 0, the status of the failing command, or io.Fail
// when the server does not answer.
int PreparePostgresql(StepIo& io);

// The director's check of the catalog a marker names; 0 when it passes, else io.Fail with
// "The catalog marker exists but the configured catalog could not be validated. ...".
int ValidateMarkedCatalog(StepIo& io, PackageManager pm);

// The catalog reused when the director accepts it (kReusingCatalog said; the check runs
// unshown), else created by the scripts and checked (io.Fail "The configured catalog could
// not be validated. ..." when it still fails); then the marker written. In a dry run the
// scripts and the marker are previewed and nothing is checked. 0, the status of the first
// failing command, or what io.Fail returned.
int CreateOrReuseCatalog(StepIo& io, PackageManager pm, const std::filesystem::path& marker);

}  // namespace norvex
