#pragma once
// Tape support: decides whether norvex-storage-tape can be installed with the configured
// repositories, enables approved vendor repositories only with the user's consent, or
// switches tape support off.

#include <optional>
#include <vector>

#include "exec/setup_command.h"
#include "host/os_info.h"
#include "setup/package_tools.h"
#include "setup/step_io.h"

namespace norvex {

struct TapeSupportOptions {
  bool tape_support = true;             // install norvex-storage-tape
  bool allow_tape_repositories = false;  // consent to enabling vendor repositories
};

bool operator==(const TapeSupportOptions& a, const TapeSupportOptions& b);

// The one vendor command that enables the tape dependency repositories of this host
// (subscription-manager on RHEL 9/10, SUSEConnect on SLES/SLED 15.6/15.7), if any.
std::optional<std::vector<SetupCommand>> VendorTapeRepositoryCommands(const OsInfo& os);

// As above; throws std::runtime_error with the user-facing text when there is no mapping.
std::vector<SetupCommand> RequireVendorTapeRepositoryCommands(const OsInfo& os);

// 0 when the installation may proceed (options.tape_support may have been switched off),
// 1 on failure. Its commands run on io.setup() without an announcement; their output and
// every message of the preparation (a dry run's previews too) go to io.Say, or to io.Warn
// for standard error and failures. Throws std::runtime_error
// when consent was given but no vendor mapping exists for the host.
int PrepareTapeSupport(StepIo& io, const OsInfo& os, TapeSupportOptions& options);

}  // namespace norvex
