#pragma once
// The last words of a run that a signal ended.

#include <optional>
#include <string>

namespace norvex {

// The admin configuration a web session created, which stays when a signal ends the server.
struct KeptAdminConfig {
  std::string path;
  bool password_shown = false;  // the session handed its password out
};

// "Setup interrupted by <signal>.", then the repair advice when a package manager was
// interrupted, then, when a web session had created the admin configuration, that it
// stays, and whether its password was handed out. Each line ends with a newline.
std::string InterruptionReport(int signal, const std::optional<KeptAdminConfig>& kept_admin);

// Writes the report to standard error (a hung-up terminal or a vanished reader fails
// the write quietly) and returns the exit status, 128 + the signal.
int ReportInterruption(int signal, const std::optional<KeptAdminConfig>& kept_admin);

}  // namespace norvex
