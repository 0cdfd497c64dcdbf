#include "setup/catalog_operation.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error_text.h"
#include "setup/catalog.h"

namespace norvex {
namespace {

constexpr const char* kCheckingCatalog = "Checking the configured Norvex catalog.";
constexpr const char* kCatalogAvailable = "The configured Norvex catalog is available.";
constexpr const char* kReusingCatalog = "Reusing the existing configured Norvex catalog.";
constexpr const char* kCreatedCatalogInvalid =
    "The configured catalog could not be validated. Check PostgreSQL and the Director "
    "catalog configuration before retrying.";

// Whether anything exists at path (following symbolic links, like test -e).
bool MarkerFileExists(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) return false;
  throw std::runtime_error("Cannot inspect catalog initialization marker: " + ErrorText(error));
}

// In a dry run the marker counts as absent.
bool MarkerExists(StepIo& io, const std::filesystem::path& marker, CatalogOrder order) {
  if (io.setup().IsDryRun()) return false;
  if (order == CatalogOrder::WebStep) return MarkerFileExists(marker);
  return io.Run(PathAbsentTestCommand(marker)) != 0;
}

int PreparePostgresql(StepIo& io) {
  if (const auto init = PostgresInitCommand(io.setup())) {
    if (const int rc = io.Run(*init); rc != 0) return rc;
  }
  return io.Run(EnablePostgresqlCommand());
}

// The catalog reused when the director accepts it, else created by the scripts and checked.
int CreateOrReuseCatalog(StepIo& io, PackageManager pm, const SetupCommand& check) {
  const bool dry_run = io.setup().IsDryRun();
  if (!dry_run && io.RunUnshown(check) == 0) {
    io.Say(kReusingCatalog);
    return 0;
  }
  for (const std::string& script : CatalogScriptPaths(pm)) {
    if (const int rc = io.Run(PostgresScriptCommand(script)); rc != 0) return rc;
  }
  if (!dry_run && io.Run(check) != 0) return io.Fail(kCreatedCatalogInvalid);
  return 0;
}

}  // namespace

int SetUpCatalog(StepIo& io, PackageManager pm, const std::filesystem::path& marker,
                 CatalogOrder order) {
  const bool web = order == CatalogOrder::WebStep;
  const SetupCommand check = DirectorCatalogCheckCommand(pm);
  const bool marked = MarkerExists(io, marker, order);

  if (marked && web) {
    io.Say(kCheckingCatalog);
    if (io.Run(check) != 0) return io.Fail(kMarkedCatalogInvalid);
    io.Say(kCatalogAvailable);
    return io.Run(EnableCoreServicesCommand(pm));
  }
  if (const int rc = PreparePostgresql(io); rc != 0) return rc;
  if (marked) {
    if (io.Run(check) != 0) return io.Fail(kMarkedCatalogInvalid);
    io.Say(kReusingCatalog);
    return 0;
  }
  if (const int rc = CreateOrReuseCatalog(io, pm, check); rc != 0) return rc;
  if (const int rc = io.Run(CatalogMarkerCommand(marker)); rc != 0) return rc;
  return web ? io.Run(EnableCoreServicesCommand(pm)) : 0;
}

}  // namespace norvex
