#pragma once
// Terminal command runners and output callback.

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "exec/setup_command.h"
#include "exec/run_record.h"
#include "exec/setup_context.h"

namespace norvex::terminal {

// Where the terminal flow writes: its progress and its failures.
struct TerminalStreams {
  std::ostream& out;
  std::ostream& err;
  // The run's record, which both streams also write to; it is told every secret the flow
  // learns, so that a secret shown on purpose (the wizard's admin password) stays out of it.
  RunRecord* record = nullptr;
};

// std::cout and std::cerr.
TerminalStreams StandardStreams();

// True when the command succeeded (always true under --dry). A non-zero answer status of a
// probe gives false without a failure line.
bool Run(const SetupCommand& command, SetupContext& setup, const std::vector<std::string>& secrets);
bool RunWithInput(const SetupCommand& command, const std::string& input, SetupContext& setup,
                  const std::vector<std::string>& secrets);
// As above, on the given streams; input == nullptr: no standard input.
bool RunOn(TerminalStreams streams, const SetupCommand& command, const std::string* input,
           SetupContext& setup, const std::vector<std::string>& secrets,
           const LineReaders& readers = {});

// The runners' start callback: under --dry, "[preview] " and the redacted command line.
CommandStartCallback PreviewOnDryRun(const std::vector<std::string>& secrets);
CommandStartCallback PreviewOnDryRun(std::ostream& out, const std::vector<std::string>& secrets);

// The line to stderr when stream is exactly "stderr", else to stdout; no redaction.
void PrintOutputLine(std::string_view line, std::string_view stream);

// text as it stands to stderr, once stdout is flushed, so that the progress stays ahead of
// the failure when both streams go to one place.
void PrintError(std::string_view text);
void PrintError(TerminalStreams streams, std::string_view text);

}  // namespace norvex::terminal
