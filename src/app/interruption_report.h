#pragma once
// The last words of a run that a signal ended.

#include <optional>
#include <string>

namespace norvex {

// "Setup interrupted by <signal>.", then the repair advice when a package manager was
// interrupted, then, when a web session had created the admin configuration, that it
// stays at admin_path. Each line ends with a newline.
std::string InterruptionReport(int signal, const std::optional<std::string>& kept_admin_path);

// Writes the report to standard error (a hung-up terminal or a vanished reader fails
// the write quietly) and returns the exit status, 128 + the signal.
int ReportInterruption(int signal, const std::optional<std::string>& kept_admin_path);

}  // namespace norvex
