#pragma once
// The terminal flow's repository stage: the override flow, or the Norvex repository helper
// of the chosen repository downloaded, run and removed.

#include "exec/setup_context.h"
#include "terminal/terminal_choices.h"

namespace norvex {

// Prints its progress on standard output and its failures on standard error; false when the
// flow must stop.
bool TerminalRepositoryStage(SetupContext& setup, const TerminalChoices& choices);

}  // namespace norvex
