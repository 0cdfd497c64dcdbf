#pragma once
// The terminal setup flow shared by the unattended installation and the terminal wizard.

#include <string>

#include "terminal/unattended_options.h"
#include "exec/setup_context.h"

namespace norvex {

// Runs every setup stage in order on the terminal; 0 on success, 1 at the first failure.
// A null `options` selects the terminal wizard, which asks for its choices.
int RunTerminalSetup(SetupContext& setup, const UnattendedOptions* options,
                     const std::string& marker_path, const std::string& admin_path);

}  // namespace norvex
