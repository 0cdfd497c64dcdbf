#pragma once
// The terminal setup flow shared by the unattended installation and the terminal wizard.

#include <filesystem>
#include <string>

#include "exec/setup_context.h"
#include "host/package_manager.h"
#include "setup/repository_operation.h"
#include "setup/step_io.h"
#include "terminal/prompt.h"
#include "terminal/run_report.h"
#include "terminal/terminal_run.h"
#include "terminal/unattended_options.h"

namespace norvex {

// Runs every setup stage in order on the terminal; 0 on success, 1 at the first failure or
// refusal, kAlreadySetUpExitStatus (3) when the host was set up already and nothing ran.
// A null `options` selects the terminal wizard, which asks for its choices on the terminal.
// Everything the flow shows goes to streams: questions and progress to out, failures to
// err; the wizard's answers come from input. Each step's outcome and what the run chose go
// to report, where one is given.
int RunTerminalSetup(SetupContext& setup, const UnattendedOptions* options,
                     const std::string& marker_path, const std::string& admin_path,
                     terminal::TerminalStreams streams = terminal::StandardStreams(),
                     terminal::PromptInput input = terminal::StandardInput(),
                     terminal::RunReport* report = nullptr);

// RunTerminalSetup with the program's own marker and admin paths on the standard streams;
// a failure other than an interruption (which the entry point reports) is printed as
// "Setup failed: <message>" and gives 1. record is told the secrets the flow learns (the
// standard streams write to it through RecordedOutput).
int RunTerminalSetupOfTheProgram(SetupContext& setup, const UnattendedOptions* options,
                                 RunRecord& record, terminal::RunReport* report = nullptr);

}  // namespace norvex

namespace norvex::terminal {

// The terminal's own order of the setup operations where it differs from the web's.

// The private file made first (a failure is io.Fail "Unable to create a private repository
// setup file.\n<reason>"), then the release looked up, the helper downloaded, run and
// removed; the file is removed in every case. The helper's status, or the failure's.
int InstallRepositoryHelper(StepIo& io, const RepositoryChoice& choice);

// The marker looked for with the absence test, PostgreSQL prepared in any case; a marked
// catalog checked and reused, otherwise the catalog created or reused and marked. The core
// services are the flow's own later step. 0, or the failing command's status or io.Fail's.
int PrepareCatalog(StepIo& io, PackageManager pm, const std::filesystem::path& marker);

}  // namespace norvex::terminal
