#pragma once
// The unattended installation's repository override.

#include <string>

#include "exec/setup_context.h"

namespace norvex {

// The unattended override flow: downloads <url>/add_norvex_repositories.sh, rewrites its
// URL assignment, runs it from a private temporary file and removes the file. Prints its
// progress on standard output and its failures on standard error; false when the
// installation must stop. The metadata refresh (RefreshMetadataCommand) is the caller's.
// Throws on errors of the rewrite, the temporary file or "Writing repository helper failed".
bool RunOverrideRepository(SetupContext& setup, const std::string& url);

}  // namespace norvex
