#pragma once
// The last words of a run that a signal ended.

#include <optional>
#include <string>
#include <vector>

#include "exec/package_database.h"
#include "exec/package_lock.h"
#include "exec/setup_tool.h"

namespace norvex {

// The admin configuration a web session created, which stays when a signal ends the server.
struct KeptAdminConfig {
  std::string path;
  bool password_shown = false;  // the session handed its password out
};

// What to tell about the package manager a signal interrupted, each line ending with a
// newline: for apt-get, who still holds its lock, or else the repair ("dpkg --configure
// -a") only when dpkg's database was left unfinished, or nothing; for the others their own
// check.
std::string PackageManagerAdvice(SetupTool manager,
                                 const std::vector<std::string>& lock_files =
                                     PackageLockFiles(SetupTool::AptGet),
                                 const std::string& dpkg_status = kDpkgStatusPath,
                                 const std::string& dpkg_updates = kDpkgUpdatesPath);

// "Setup interrupted by <signal>.", then PackageManagerAdvice when a package manager was
// interrupted, then, when a web session had created the admin configuration, that it
// stays, and whether its password was handed out. Each line ends with a newline.
std::string InterruptionReport(int signal, const std::optional<KeptAdminConfig>& kept_admin);

// Writes the report to standard error (a hung-up terminal or a vanished reader fails
// the write quietly) and returns the exit status, 128 + the signal.
int ReportInterruption(int signal, const std::optional<KeptAdminConfig>& kept_admin);

}  // namespace norvex
