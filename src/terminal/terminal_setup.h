#pragma once
// The terminal setup flow shared by the unattended installation and the terminal wizard.

#include <string>

#include "exec/setup_context.h"
#include "terminal/prompt.h"
#include "terminal/terminal_run.h"
#include "terminal/unattended_options.h"

namespace norvex {

// Runs every setup stage in order on the terminal; 0 on success, 1 at the first failure or
// refusal, kAlreadySetUpExitStatus (3) when the host was set up already and nothing ran.
// A null `options` selects the terminal wizard, which asks for its choices on the terminal.
// Everything the flow shows goes to streams: questions and progress to out, failures to
// err; the wizard's answers come from input.
int RunTerminalSetup(SetupContext& setup, const UnattendedOptions* options,
                     const std::string& marker_path, const std::string& admin_path,
                     terminal::TerminalStreams streams = terminal::StandardStreams(),
                     terminal::PromptInput input = terminal::StandardInput());

// RunTerminalSetup with the program's own marker and admin paths on the standard streams;
// a failure other than an interruption (which the entry point reports) is printed as
// "Setup failed: <message>" and gives 1. record is told the secrets the flow learns (the
// standard streams write to it through RecordedOutput).
int RunTerminalSetupOfTheProgram(SetupContext& setup, const UnattendedOptions* options,
                                 RunRecord& record);

}  // namespace norvex
