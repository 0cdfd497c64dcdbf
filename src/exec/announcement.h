#pragma once
// How a command is announced before it runs, in one place for every front-end:
// "[preview] " and the command line where it is only shown, "$ " and the command line
// where it is run in front of the user.

#include <string>
#include <string_view>
#include <vector>

#include "exec/setup_command.h"

namespace norvex {

inline constexpr std::string_view kPreviewPrefix = "[preview] ";
inline constexpr std::string_view kPromptPrefix = "$ ";

enum class AnnouncementPolicy {
  PreviewWhenDry,   // "[preview] <command>" in a dry run, nothing otherwise (terminal)
  PromptAlways,     // "$ <command>" always, the dry run included (web session)
  PreviewOrPrompt,  // "[preview] <command>" in a dry run, "$ <command>" otherwise
};

// "[preview] <CommandPreview(command)>"
std::string PreviewLine(const SetupCommand& command);
// "$ <CommandPreview(command)>"
std::string ShellPromptLine(const SetupCommand& command);

// The line the policy shows for the command, or "" when it shows none.
std::string AnnouncementLine(AnnouncementPolicy policy, const SetupCommand& command, bool dry_run);

// "Command failed (exit <status>): <CommandPreview(command)>", redacted with secrets; a
// command with a description is named by it instead.
std::string CommandFailedLine(const SetupCommand& command, int status,
                              const std::vector<std::string>& secrets = {});

// What the administrator can do about a failed command, where its status says it ("" when
// it does not): curl's 60 and 77, a server certificate it could not verify for want of the
// trusted certificates, call for the ca-certificates package.
std::string CommandFailureAdvice(const SetupCommand& command, int status);

}  // namespace norvex
