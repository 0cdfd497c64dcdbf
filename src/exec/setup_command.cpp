/*
 * Builds external commands as values and turns them into an argument vector or a line of shell
 * text. The factories fill in the tool and its arguments, and InDirectory adds a working
 * directory. CommandPreview is built on CommandArgv and ShellQuoteJoin, so the text shows the same
 * words as the vector. Nothing is run here and no state is shared.
 */
#include "exec/setup_command.h"

#include <algorithm>
#include <utility>

namespace norvex {
namespace {

constexpr std::string_view kShellSpecialCharacters = " \t\n\"'\\$`|&;<>()[]{}*?~!#";

// An empty word needs quotes too: shown bare it would vanish from the preview, and the words after
// it would seem to move up by one.
bool NeedsQuoting(const std::string& word) {
  return word.empty() || word.find_first_of(kShellSpecialCharacters) != std::string::npos;
}

void AppendQuoted(std::string& out, const std::string& word) {
  if (!NeedsQuoting(word)) {
    out += word;
    return;
  }
  out += '\'';
  for (const char c : word) {
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting opened again: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
}

// Members not named here keep their defaults: no time limit, no directory, no status descriptor.
SetupCommand CommandOf(SetupTool tool, std::vector<std::string> args) {
  return SetupCommand{tool, std::move(args), {}};
}

}  // namespace

std::string CommandName(const SetupCommand& command) {
  if (!command.description.empty()) return command.description;
  return ToolName(command.tool) + " command";
}

bool IsAnswerStatus(const SetupCommand& command, int status) {
  // Zero counts even when it is not listed: with answer_statuses {1}, 0 and 1 are answers and 2 is
  // not.
  return status == 0 || std::find(command.answer_statuses.begin(), command.answer_statuses.end(),
                                  status) != command.answer_statuses.end();
}

// The first word is the tool's bare name, not a resolved path. The path_args follow all plain
// arguments, so a tool name needed earlier in the line has to be in args.
std::vector<std::string> CommandArgv(const SetupCommand& command) {
  std::vector<std::string> argv;
  argv.reserve(1 + command.args.size() + command.path_args.size());
  argv.push_back(ToolName(command.tool));
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  for (const SetupTool tool : command.path_args) {
    argv.push_back(ToolName(tool));
  }
  return argv;
}

std::string ShellQuoteJoin(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      out += ' ';
    }
    AppendQuoted(out, words[i]);
  }
  return out;
}

std::string CommandPreview(const SetupCommand& command) {
  const std::string argv = ShellQuoteJoin(CommandArgv(command));
  // Only the directory text decides on the cd prefix, so a dry run, where checked is null,
  // previews the same line as a real run.
  if (command.directory.empty()) return argv;
  return "cd " + ShellQuoteJoin({command.directory}) + " && " + argv;
}

// Works on its own copy of the command. The shared pointer keeps the checked directory alive for
// as long as a copy of the result exists.
SetupCommand InDirectory(SetupCommand command, const std::filesystem::path& directory,
                         std::shared_ptr<const CheckedDirectory> checked) {
  command.directory = directory.string();
  command.checked = std::move(checked);
  return command;
}

// The arguments exclude the tool's own name, which CommandArgv puts first: BashCommand({"-c",
// "true"}) gives bash -c true.
SetupCommand BashCommand(std::vector<std::string> args) { return CommandOf(SetupTool::Bash, std::move(args)); }
SetupCommand CurlCommand(std::vector<std::string> args) { return CommandOf(SetupTool::Curl, std::move(args)); }
SetupCommand InstallCommandOf(std::vector<std::string> args) { return CommandOf(SetupTool::Install, std::move(args)); }
SetupCommand ChownCommand(std::vector<std::string> args) { return CommandOf(SetupTool::Chown, std::move(args)); }
SetupCommand SystemctlCommand(std::vector<std::string> args) { return CommandOf(SetupTool::Systemctl, std::move(args)); }
SetupCommand SuCommand(std::vector<std::string> args) { return CommandOf(SetupTool::Su, std::move(args)); }
SetupCommand ShCommand(std::vector<std::string> args) { return CommandOf(SetupTool::Sh, std::move(args)); }
SetupCommand AptGetCommand(std::vector<std::string> args) { return CommandOf(SetupTool::AptGet, std::move(args)); }
SetupCommand DnfCommand(std::vector<std::string> args) { return CommandOf(SetupTool::Dnf, std::move(args)); }
SetupCommand YumCommand(std::vector<std::string> args) { return CommandOf(SetupTool::Yum, std::move(args)); }
SetupCommand ZypperCommand(std::vector<std::string> args) { return CommandOf(SetupTool::Zypper, std::move(args)); }
SetupCommand RmCommand(std::vector<std::string> args) { return CommandOf(SetupTool::Rm, std::move(args)); }
SetupCommand A2enmodCommand(std::vector<std::string> args) { return CommandOf(SetupTool::A2enmod, std::move(args)); }
SetupCommand A2ensiteCommand(std::vector<std::string> args) { return CommandOf(SetupTool::A2ensite, std::move(args)); }
SetupCommand A2enflagCommand(std::vector<std::string> args) { return CommandOf(SetupTool::A2enflag, std::move(args)); }
SetupCommand XdgOpenCommand(std::vector<std::string> args) { return CommandOf(SetupTool::XdgOpen, std::move(args)); }
SetupCommand OpenCommand(std::vector<std::string> args) { return CommandOf(SetupTool::Open, std::move(args)); }
SetupCommand SensibleBrowserCommand(std::vector<std::string> args) { return CommandOf(SetupTool::SensibleBrowser, std::move(args)); }

}  // namespace norvex
