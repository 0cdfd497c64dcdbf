/*
 * Carries out the catalog steps by running the commands from catalog.h through StepIo and turning
 * their statuses into one result, where 0 is success. PostgreSQL has to answer before the catalog
 * can be checked or created, and the marker is written last, so a failure on the way returns
 * before it is recorded. A dry run has no checked directory, so the marker lookups answer false
 * before they need one.
 */
#include "setup/catalog_operation.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "base/error_text.h"
#include "setup/catalog.h"
#include "setup/postgresql_check.h"

namespace norvex {
namespace {

constexpr const char* kCreatedCatalogInvalid =
    "The configured catalog could not be validated. Check PostgreSQL and the Director "
    "catalog configuration before retrying.";

}  // namespace

namespace {

// The marker's directory, made where it is missing and refused where it is unsafe; null in
// a dry run.
std::shared_ptr<const CheckedDirectory> MarkerDirectory(StepIo& io,
                                                        const std::filesystem::path& marker) {
  return io.setup().CheckDirectory(marker.parent_path(), MissingDirectories::Create);
}

}  // namespace

bool CatalogMarkerExists(StepIo& io, const std::filesystem::path& marker) {
  if (io.setup().IsDryRun()) return false;
  // Following a link at the marker itself, like test -e.
  struct stat info {};
  // The name is looked up relative to the checked directory's descriptor, not by the full path
  // again. Flag 0 follows a link, so a dangling one gives ENOENT and counts as absent.
  if (::fstatat(MarkerDirectory(io, marker)->fd(), marker.filename().c_str(), &info, 0) == 0) {
    return true;
  }
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) return false;
  throw std::runtime_error("Cannot inspect catalog initialization marker: " + ErrorText(error));
}

bool CatalogMarkerTestedPresent(StepIo& io, const std::filesystem::path& marker) {
  if (io.setup().IsDryRun()) return false;
  // The test succeeds when nothing is there, so the answer is turned round: status 0 gives false,
  // kPathExistsStatus gives true.
  return io.Run(PathAbsentTestCommand(marker, MarkerDirectory(io, marker))) != 0;
}

int PreparePostgresql(StepIo& io) {
  if (const auto init = PostgresInitCommand(io.setup())) {
    if (const int rc = io.Run(*init); rc != 0) return rc;
  }
  if (const int rc = io.Run(EnablePostgresqlCommand()); rc != 0) return rc;
  return CheckPostgresqlAnswers(io);
}

int ValidateMarkedCatalog(StepIo& io, PackageManager pm) {
  if (io.Run(DirectorCatalogCheckCommand(pm)) != 0) return io.Fail(kMarkedCatalogInvalid);
  return 0;
}

int CreateOrReuseCatalog(StepIo& io, PackageManager pm, const std::filesystem::path& marker) {
  const bool dry_run = io.setup().IsDryRun();
  // Refused before anything is run.
  const std::shared_ptr<const CheckedDirectory> directory = MarkerDirectory(io, marker);
  const SetupCommand check = DirectorCatalogCheckCommand(pm);
  // A failure here is an expected answer on a host without a catalog, so it leads to the scripts
  // instead of ending the step.
  if (!dry_run && io.RunUnshown(check) == 0) {
    io.Say(kReusingCatalog);
  } else {
    for (const std::string& script : CatalogScriptPaths(pm)) {
      if (const int rc = io.Run(PostgresScriptCommand(script)); rc != 0) return rc;
    }
    // Checks again what the scripts made. On apt the script list is empty, so this is the same
    // check repeated, now shown.
    if (!dry_run && io.Run(check) != 0) return io.Fail(kCreatedCatalogInvalid);
  }
  // Uses the directory checked at the start, so the marker goes where that check was made.
  return io.Run(CatalogMarkerCommand(marker, directory));
}

}  // namespace norvex
