#pragma once
// The web step runners: commands run or previewed with their lines as output events.

#include <string>
#include <vector>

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
int Run(const SetupCommand& command, OutputSink& output, const SessionContext& ctx,
        const std::vector<std::string>& secrets);
int RunWithInput(const SetupCommand& command, const std::string& input, OutputSink& output,
                 const SessionContext& ctx, const std::vector<std::string>& secrets);

}  // namespace norvex::web
