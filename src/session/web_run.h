#pragma once
// The web step runners: commands run or previewed with their lines as output events.

#include <string>
#include <vector>

#include "exec/process_runner.h"
#include "exec/setup_command.h"
#include "session/session_context.h"

namespace norvex {

class OutputSink;

}  // namespace norvex

namespace norvex::web {

// Run or preview one command for a web step, its "$ " announcement, the dry-run notice and
// every output line going to output, redacted with secrets. Returns the exit code (0 in a
// dry run). When the browser is gone mid-command, the command still finishes and its exit
// code is returned.
// readers see every output line and status line as well.
int Run(const SetupCommand& command, OutputSink& output, const SessionContext& ctx,
        const std::vector<std::string>& secrets, const LineReaders& readers = {});
int RunWithInput(const SetupCommand& command, const std::string& input, OutputSink& output,
                 const SessionContext& ctx, const std::vector<std::string>& secrets);

}  // namespace norvex::web
