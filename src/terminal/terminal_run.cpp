// The terminal's command runners: a "[preview] " line under --dry, every output line on
// standard output, and a "Command failed" line on standard error for a non-zero exit that
// is not one of the command's answers.

#include "terminal/terminal_run.h"

#include <iostream>
#include <string>

#include "exec/announcement.h"

namespace norvex::terminal {
namespace {

void PrintFailure(const SetupCommand& command, int status,
                  const std::vector<std::string>& redactions) {
  PrintError("Command failed (exit " + std::to_string(status) +
             "): " + RedactSecrets(CommandPreview(command), redactions) + "\n");
}

bool RunOnTerminal(const SetupCommand& command, const std::string* input, SetupContext& setup,
                   const std::vector<std::string>& redactions) {
  const auto output = [&redactions](std::string_view line, std::string_view) {
    std::cout << RedactSecrets(std::string(line), redactions) << "\n";
  };
  const CommandStartCallback announce = PreviewOnDryRun(redactions);
  const int status = input != nullptr
                         ? setup.RunCommandWithInput(command, *input, output, announce)
                         : setup.RunCommand(command, output, announce);
  if (status == 0) return true;
  if (!IsAnswerStatus(command, status)) PrintFailure(command, status, redactions);
  return false;
}

}  // namespace

bool Run(const SetupCommand& command, SetupContext& setup,
         const std::vector<std::string>& redactions) {
  return RunOnTerminal(command, nullptr, setup, redactions);
}

bool RunWithInput(const SetupCommand& command, const std::string& input, SetupContext& setup,
                  const std::vector<std::string>& redactions) {
  return RunOnTerminal(command, &input, setup, redactions);
}

CommandStartCallback PreviewOnDryRun(const std::vector<std::string>& redactions) {
  return [redactions](const SetupCommand& started, bool dry_run, bool) {
    const std::string line = AnnouncementLine(AnnouncementPolicy::PreviewWhenDry, started, dry_run);
    if (!line.empty()) std::cout << RedactSecrets(line, redactions) << "\n";
  };
}

void PrintError(std::string_view text) {
  std::cout.flush();
  std::cerr << text;
}

void PrintOutputLine(std::string_view line, std::string_view stream) {
  if (stream == "stderr") {
    std::cerr << line << "\n";
  } else {
    std::cout << line << "\n";
  }
}

}  // namespace norvex::terminal
