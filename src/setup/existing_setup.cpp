/*
 * Decides from two paths, the catalog marker and the admin configuration, whether a new run may go
 * on. The same pair of lookups serves the terminal flow, which gets a verdict and has messages
 * said through StepIo, and the web wizard, which gets the refusal as text. CheckMarkedCatalog goes
 * further and runs the director's check when a marker is present.
 */
#include "setup/existing_setup.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>

#include "base/error_text.h"
#include "setup/admin_config.h"
#include "setup/catalog.h"
#include "setup/catalog_operation.h"

namespace norvex {
namespace {

bool SomethingAt(const std::filesystem::path& path) {
  struct stat info {};
  // lstat looks at a link itself, so a dangling one counts as something, unlike in
  // CatalogMarkerExists.
  if (::lstat(path.c_str(), &info) == 0) return true;
  const int error = errno;
  // ENOTDIR means a parent in the path is no directory, so nothing can exist below it.
  if (error == ENOENT || error == ENOTDIR) return false;
  throw std::runtime_error("Cannot inspect " + path.string() + ": " + ErrorText(error));
}

}  // namespace

ExistingSetup InspectExistingSetup(const std::filesystem::path& marker,
                                   const std::filesystem::path& admin_config) {
  return ExistingSetup{SomethingAt(marker), SomethingAt(admin_config)};
}

std::string AlreadySetUpMessage(const std::filesystem::path& marker,
                                const std::filesystem::path& admin_config) {
  return "Norvex is already set up on this host (" + marker.string() + " and " +
         admin_config.string() + " exist); nothing was changed.";
}

ExistingSetupVerdict CheckExistingSetup(StepIo& io, const std::filesystem::path& marker,
                                        const std::filesystem::path& admin_config,
                                        bool with_webui) {
  if (io.setup().IsDryRun()) return ExistingSetupVerdict::GoOn;
  const ExistingSetup existing = InspectExistingSetup(marker, admin_config);
  // Must come before the next test, which would also match a finished host and report an overwrite
  // instead.
  if (existing.AlreadySetUp()) {
    io.Say(AlreadySetUpMessage(marker, admin_config));
    return ExistingSetupVerdict::AlreadySetUp;
  }
  // Without the web UI an existing admin configuration is no obstacle, and the run goes on.
  if (existing.admin_config && with_webui) {
    io.Fail(OverwriteRefusalMessage({admin_config.string()}));
    return ExistingSetupVerdict::Refused;
  }
  return ExistingSetupVerdict::GoOn;
}

ExistingSetupVerdict CheckMarkedCatalog(StepIo& io, PackageManager pm,
                                        const std::filesystem::path& marker) {
  // The dry-run test comes first, so a preview does not even look at the path.
  if (io.setup().IsDryRun() || !SomethingAt(marker)) return ExistingSetupVerdict::GoOn;
  if (io.Run(DirectorCatalogCheckCommand(pm)) == 0) return ExistingSetupVerdict::GoOn;
  io.Fail(kMarkedCatalogInvalid);
  return ExistingSetupVerdict::Refused;
}

std::optional<std::string> ExistingSetupRefusal(const std::filesystem::path& marker,
                                                const std::filesystem::path& admin_config) {
  const ExistingSetup existing = InspectExistingSetup(marker, admin_config);
  if (existing.AlreadySetUp()) return AlreadySetUpMessage(marker, admin_config);
  // Unlike CheckExistingSetup there is no web UI flag or dry-run exception here: an existing admin
  // configuration always refuses. A marker alone does not.
  if (existing.admin_config) return OverwriteRefusalMessage({admin_config.string()});
  return std::nullopt;
}

}  // namespace norvex
