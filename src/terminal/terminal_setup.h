#pragma once
// The terminal setup flow shared by the unattended installation and the terminal wizard.

#include <string>

#include "exec/setup_context.h"
#include "terminal/terminal_run.h"
#include "terminal/unattended_options.h"

namespace norvex {

// Runs every setup stage in order on the terminal; 0 on success, 1 at the first failure.
// A null `options` selects the terminal wizard, which asks for its choices on the terminal.
// Everything else the flow shows goes to streams: progress to out, failures to err.
int RunTerminalSetup(SetupContext& setup, const UnattendedOptions* options,
                     const std::string& marker_path, const std::string& admin_path,
                     terminal::TerminalStreams streams = terminal::StandardStreams());

}  // namespace norvex
