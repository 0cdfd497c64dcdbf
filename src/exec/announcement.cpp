/*
 * Words the lines that accompany a command: its announcement, chosen by policy and dry-run flag,
 * and the report and advice after a failure. These functions only build strings, and an empty one
 * means there is nothing to show.
 */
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
  // Reached only for a value outside the cases above; it gives an empty line.
  return {};
}

std::string CommandFailedLine(const SetupCommand& command, int status,
                              const std::vector<std::string>& secrets) {
  // The description is preferred over the command's own text, but either could contain a secret,
  // so whichever is chosen is redacted.
  const std::string name = command.description.empty() ? CommandPreview(command)
                                                       : command.description;
  return "Command failed (exit " + std::to_string(status) + "): " + RedactSecrets(name, secrets);
}

std::string CommandFailureAdvice(const SetupCommand& command, int status) {
  constexpr int kCurlPeerCertificateUnverified = 60;
  constexpr int kCurlCertificateStoreUnusable = 77;
  // The numbers have this meaning only as curl's exit statuses, so a 60 from another tool gets no
  // advice.
  if (command.tool == SetupTool::Curl &&
      (status == kCurlPeerCertificateUnverified || status == kCurlCertificateStoreUnusable)) {
    return "The server's certificate could not be verified against the trusted certificates of "
           "this host. Install the ca-certificates package (for example \"apt-get install "
           "ca-certificates\" or \"dnf install ca-certificates\") and run norvex-setup again.";
  }
  return "";
}

}  // namespace norvex
