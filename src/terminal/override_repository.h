#pragma once
// The unattended installation's repository override.

#include <string>

#include "exec/setup_context.h"
#include "terminal/terminal_run.h"

namespace norvex {

// The unattended override flow: downloads <url>/add_norvex_repositories.sh, rewrites its
// URL assignment, runs it from a private temporary file and removes the file. Prints its
// progress on streams.out and its failures on streams.err; false when the installation
// must stop. The metadata refresh (RefreshMetadataCommand) is the caller's.
// Throws on errors of the rewrite, the temporary file or "Writing repository helper failed".
bool RunOverrideRepository(SetupContext& setup, const std::string& url,
                           terminal::TerminalStreams streams = terminal::StandardStreams());

}  // namespace norvex
