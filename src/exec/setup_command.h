#pragma once
// One external command as a plain value and its preview.

#include <memory>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "exec/checked_directory.h"
#include "exec/redaction.h"
#include "exec/setup_tool.h"

namespace norvex {

// "$0" of every shell snippet the program runs.
inline constexpr const char kScriptName[] = "norvex-setup";

struct SetupCommand {
  SetupTool tool = SetupTool::Bash;
  std::vector<std::string> args;
  std::vector<SetupTool> path_args;
  // Non-zero exit statuses that answer a probe ("the file exists", "nothing matched")
  // rather than report a failure; runners do not print them as failed commands.
  std::vector<int> answer_statuses{};
  // What a failure line calls the command instead of printing it whole: what a script
  // does ("PostgreSQL initialisation script"). Empty: the command's preview.
  std::string description{};
  // How long the command may run before it is stopped (SIGTERM, then SIGKILL after the
  // grace time) and fails; zero: as long as it takes.
  std::chrono::seconds time_limit{};
  // Set for a command whose paths are relative to a directory the program writes in as
  // root: the directory as shown ("cd <directory> && " before the preview) and, in a real
  // run, that directory checked and held open. The child enters the held descriptor, never
  // the path, so that a link or rename swapped into the path cannot redirect the command.
  std::string directory{};
  std::shared_ptr<const CheckedDirectory> checked{};
  // The command writes machine-readable progress to descriptor kCommandStatusFd (its
  // arguments name that descriptor, as apt-get's -o APT::Status-Fd=3 does): the runner
  // passes it a pipe there and hands each line to the output callback's status function.
  bool status_fd = false;
};

inline constexpr int kCommandStatusFd = 3;

// command running in directory (see SetupCommand::directory); checked is null in a dry run.
SetupCommand InDirectory(SetupCommand command, const std::filesystem::path& directory,
                         std::shared_ptr<const CheckedDirectory> checked);

// The description, or else the tool's name with "command" ("bash command").
std::string CommandName(const SetupCommand& command);

// status is 0 or one of the command's answer statuses.
bool IsAnswerStatus(const SetupCommand& command, int status);

std::vector<std::string> CommandArgv(const SetupCommand& command);
std::string ShellQuoteJoin(const std::vector<std::string>& words);
std::string CommandPreview(const SetupCommand& command);

// Factories: tool plus the given arguments, no path_args.
SetupCommand BashCommand(std::vector<std::string> args);
SetupCommand CurlCommand(std::vector<std::string> args);
SetupCommand InstallCommandOf(std::vector<std::string> args);
SetupCommand ChownCommand(std::vector<std::string> args);
SetupCommand SystemctlCommand(std::vector<std::string> args);
SetupCommand SuCommand(std::vector<std::string> args);
SetupCommand ShCommand(std::vector<std::string> args);
SetupCommand AptGetCommand(std::vector<std::string> args);
SetupCommand DnfCommand(std::vector<std::string> args);
SetupCommand YumCommand(std::vector<std::string> args);
SetupCommand ZypperCommand(std::vector<std::string> args);
SetupCommand RmCommand(std::vector<std::string> args);
SetupCommand A2enmodCommand(std::vector<std::string> args);
SetupCommand A2ensiteCommand(std::vector<std::string> args);
SetupCommand A2enflagCommand(std::vector<std::string> args);
SetupCommand XdgOpenCommand(std::vector<std::string> args);
SetupCommand OpenCommand(std::vector<std::string> args);
SetupCommand SensibleBrowserCommand(std::vector<std::string> args);

}  // namespace norvex
