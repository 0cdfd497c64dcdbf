#pragma once
// The terminal flow's repository stage: the override flow, or the Norvex repository helper
// of the chosen repository downloaded, run and removed.

#include "exec/setup_context.h"
#include "terminal/terminal_choices.h"
#include "terminal/terminal_run.h"

namespace norvex {

// Prints its progress on streams.out and its failures on streams.err; false when the flow
// must stop.
bool TerminalRepositoryStage(SetupContext& setup, const TerminalChoices& choices,
                             terminal::TerminalStreams streams = terminal::StandardStreams());

}  // namespace norvex
