#pragma once
// What an earlier run of this program left on the host, checked before a new run changes
// anything: a host with the catalog marker and the admin configuration is set up already,
// an admin configuration alone would be overwritten, and a marked catalog must still be
// one the director accepts.

#include <filesystem>
#include <optional>
#include <string>

#include "host/package_manager.h"
#include "setup/step_io.h"

namespace norvex {

// The exit status of a run that found the host set up already and changed nothing.
inline constexpr int kAlreadySetUpExitStatus = 3;

struct ExistingSetup {
  bool catalog_marker = false;
  bool admin_config = false;

  bool AlreadySetUp() const { return catalog_marker && admin_config; }
};

// Whether anything (a dangling symbolic link too) is at either path. Throws
// std::runtime_error "Cannot inspect <path>: <reason>" when that cannot be told.
ExistingSetup InspectExistingSetup(const std::filesystem::path& marker,
                                   const std::filesystem::path& admin_config);

// "Norvex is already set up on this host (<marker> and <admin config> exist); nothing was
// changed."
std::string AlreadySetUpMessage(const std::filesystem::path& marker,
                                const std::filesystem::path& admin_config);

enum class ExistingSetupVerdict { GoOn, Refused, AlreadySetUp };

// The terminal flow's checks ahead of its questions; nothing is checked in a dry run. Set
// up already: io.Say(AlreadySetUpMessage). An admin configuration without the marker,
// where the web UI is to be configured: io.Fail(OverwriteRefusalMessage).
ExistingSetupVerdict CheckExistingSetup(StepIo& io, const std::filesystem::path& marker,
                                        const std::filesystem::path& admin_config,
                                        bool with_webui);

// The terminal flow's check ahead of its first command that changes anything: a marked
// catalog without an admin configuration (left by a run that failed later and removed its
// own file) is retried only when the director accepts the catalog; its check changes
// nothing. Refused (io.Fail(kMarkedCatalogInvalid)) when it does not; GoOn in a dry run,
// without a marker, or when the catalog is accepted.
ExistingSetupVerdict CheckMarkedCatalog(StepIo& io, PackageManager pm,
                                        const std::filesystem::path& marker);

// The web wizard's refusal, known from its first screen on: AlreadySetUpMessage or the
// overwrite refusal when an admin configuration exists; nothing otherwise.
std::optional<std::string> ExistingSetupRefusal(const std::filesystem::path& marker,
                                                const std::filesystem::path& admin_config);

}  // namespace norvex
