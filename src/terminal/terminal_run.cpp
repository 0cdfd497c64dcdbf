// The terminal's command runners: a "[preview] " line under --dry, every output line on
// standard output, and a "Command failed" line on standard error for a non-zero exit that
// is not one of the command's answers.

#include "terminal/terminal_run.h"

#include <iostream>
#include <string>

#include "exec/announcement.h"

namespace norvex::terminal {
namespace {

void PrintFailure(TerminalStreams streams, const SetupCommand& command, int status,
                  const std::vector<std::string>& secrets) {
  PrintError(streams, CommandFailedLine(command, status, secrets) + "\n");
  const std::string advice = CommandFailureAdvice(command, status);
  if (!advice.empty()) PrintError(streams, advice + "\n");
}

}  // namespace

TerminalStreams StandardStreams() { return TerminalStreams{std::cout, std::cerr}; }

bool RunOn(TerminalStreams streams, const SetupCommand& command, const std::string* input,
           SetupContext& setup, const std::vector<std::string>& secrets,
           const LineReaders& readers) {
  // Flushed after each burst, so that a log file or pipe shows the lines as they come (a
  // terminal would anyway), the wait after a signal included.
  OutputCallback output(
      [&](std::string_view line, std::string_view) {
        streams.out << RedactSecrets(std::string(line), secrets) << "\n";
        if (readers.output) readers.output(line);
      },
      [&] { streams.out.flush(); });
  output.KeepWhole(SpellingsOfAll(secrets));
  if (readers.status) output.OnStatus(readers.status);
  const CommandStartCallback announce = PreviewOnDryRun(streams.out, secrets);
  const int status = input != nullptr
                         ? setup.RunCommandWithInput(command, *input, output, announce)
                         : setup.RunCommand(command, output, announce);
  if (status == 0) return true;
  if (!IsAnswerStatus(command, status)) PrintFailure(streams, command, status, secrets);
  return false;
}

bool Run(const SetupCommand& command, SetupContext& setup,
         const std::vector<std::string>& secrets) {
  return RunOn(StandardStreams(), command, nullptr, setup, secrets);
}

bool RunWithInput(const SetupCommand& command, const std::string& input, SetupContext& setup,
                  const std::vector<std::string>& secrets) {
  return RunOn(StandardStreams(), command, &input, setup, secrets);
}

CommandStartCallback PreviewOnDryRun(const std::vector<std::string>& secrets) {
  return PreviewOnDryRun(std::cout, secrets);
}

CommandStartCallback PreviewOnDryRun(std::ostream& out, const std::vector<std::string>& secrets) {
  return [&out, secrets](const SetupCommand& started, bool dry_run, bool) {
    const std::string line = AnnouncementLine(AnnouncementPolicy::PreviewWhenDry, started, dry_run);
    if (!line.empty()) out << RedactSecrets(line, secrets) << "\n";
  };
}

void PrintError(std::string_view text) { PrintError(StandardStreams(), text); }

void PrintError(TerminalStreams streams, std::string_view text) {
  streams.out.flush();
  streams.err << text;
}

void PrintOutputLine(std::string_view line, std::string_view stream) {
  if (stream == "stderr") {
    std::cerr << line << "\n";
  } else {
    std::cout << line << "\n";
  }
}

}  // namespace norvex::terminal
