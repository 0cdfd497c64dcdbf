#pragma once
// The interactive terminal wizard.

#include <string>

#include "exec/setup_context.h"
#include "host/os_info.h"

namespace norvex {

// Runs the terminal setup flow, asking for the choices; the program's exit status.
int RunTerminalWizard(SetupContext& setup);

// Offers the known repository OS paths for an unrecognised platform; the chosen path,
// or empty text when nothing usable was chosen.
std::string ChooseRepositoryOsPath(const OsInfo& os);

}  // namespace norvex
