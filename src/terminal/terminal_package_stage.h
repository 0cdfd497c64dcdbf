#pragma once
// The terminal flow's package stage: metadata refresh, PostgreSQL first on apt, tape
// support preparation, the package list and its installation.

#include "exec/setup_context.h"
#include "host/os_info.h"
#include "terminal/terminal_choices.h"
#include "terminal/terminal_run.h"

namespace norvex {

// false when the flow must stop; choices.tape reflects the tape preparation afterwards.
bool TerminalPackageStage(SetupContext& setup, const OsInfo& os, TerminalChoices& choices,
                          terminal::TerminalStreams streams = terminal::StandardStreams());

}  // namespace norvex
