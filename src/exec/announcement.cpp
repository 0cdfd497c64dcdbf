#include "exec/announcement.h"

namespace norvex {

std::string PreviewLine(const SetupCommand& command) {
  return std::string(kPreviewPrefix) + CommandPreview(command);
}

std::string ShellPromptLine(const SetupCommand& command) {
  return std::string(kPromptPrefix) + CommandPreview(command);
}

std::string AnnouncementLine(AnnouncementPolicy policy, const SetupCommand& command, bool dry_run) {
  switch (policy) {
    case AnnouncementPolicy::PreviewWhenDry:
      return dry_run ? PreviewLine(command) : std::string();
    case AnnouncementPolicy::PromptAlways:
      return ShellPromptLine(command);
    case AnnouncementPolicy::PreviewOrPrompt:
      return dry_run ? PreviewLine(command) : ShellPromptLine(command);
  }
  return {};
}

std::string CommandFailedLine(const SetupCommand& command, int status,
                              const std::vector<std::string>& secrets) {
  return "Command failed (exit " + std::to_string(status) +
         "): " + RedactSecrets(CommandPreview(command), secrets);
}

}  // namespace norvex
