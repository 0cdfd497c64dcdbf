#pragma once
// The interactive terminal wizard.

#include <string>

#include "exec/setup_context.h"
#include "host/os_info.h"
#include "terminal/prompt.h"
#include "terminal/run_report.h"
#include "terminal/terminal_run.h"

namespace norvex {

// Runs the terminal setup flow, asking for the choices; the program's exit status. Every
// shown line also goes to record.
int RunTerminalWizard(SetupContext& setup, RunRecord& record,
                      terminal::RunReport* report = nullptr);

// Offers the known repository OS paths for an unrecognised platform on streams.out, with
// the answers from input; the chosen path, or empty text (after the reason on streams.err)
// when nothing usable was chosen.
std::string AskRepositoryOsPath(const OsInfo& os, terminal::PromptInput input,
                                terminal::TerminalStreams streams);

}  // namespace norvex
