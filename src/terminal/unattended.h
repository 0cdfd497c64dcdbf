#pragma once
// The unattended installation: every choice comes from the command line.

#include "terminal/unattended_options.h"
#include "exec/run_record.h"
#include "terminal/run_report.h"
#include "exec/setup_context.h"

namespace norvex {

// Checks the options, then runs the terminal setup flow; the program's exit status.
// Every shown line also goes to record.
int RunUnattendedInstall(SetupContext& setup, UnattendedOptions& options, RunRecord& record,
                         terminal::RunReport* report = nullptr);

}  // namespace norvex
