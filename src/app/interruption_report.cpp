/*
 * Puts together the closing text of a signalled run in a fixed order: the signal, then the package
 * manager, then the admin file left behind. InterruptionReport only builds the text and
 * ReportInterruption prints it, so a caller can also take the text alone. Each part brings its own
 * newline, so a part can be left out without a stray separator.
 */
#include "app/interruption_report.h"

#include <iostream>

#include "exec/interruption.h"
#include "exec/package_database.h"
#include "exec/package_lock.h"

namespace norvex {

namespace {

std::string KeptAdminConfigLine(const KeptAdminConfig& kept) {
  const std::string stays =
      "The admin configuration created in the web session stays at " + kept.path;
  if (kept.password_shown) return stays + "; its password was handed out there.\n";
  return stays + "; its password was not shown yet and is only in that file. Inspect and "
                 "securely back it up before moving it out of the Norvex configuration "
                 "directory to retry; setup will not overwrite it.\n";
}

}  // namespace

std::string PackageManagerAdvice(SetupTool manager, const std::vector<std::string>& lock_files,
                                 const std::string& dpkg_status, const std::string& dpkg_updates) {
  if (manager != SetupTool::AptGet) return PackageManagerRepairAdvice(manager) + "\n";
  // Repairing before dpkg has ended would fail on its lock.
  if (const std::optional<LockHolder> holder = FindLockHolder(lock_files)) {
    return "The package manager is still at work: " + LockHolderText(*holder) +
           " holds the package lock. Once it has ended, run \"dpkg --audit\", and "
           "\"dpkg --configure -a\" if it lists anything, before running norvex-setup again.\n";
  }
  // Looked at only once no lock holder was found, since a dpkg still at work can leave its
  // database unfinished for the moment.
  if (DpkgDatabaseUnfinished(dpkg_status, dpkg_updates)) {
    return PackageManagerRepairAdvice(manager) + "\n";
  }
  return "";
}

std::string InterruptionReport(int signal, const std::optional<KeptAdminConfig>& kept_admin) {
  std::string text = InterruptionMessage(signal) + "\n";
  if (const std::optional<SetupTool> manager = InterruptedPackageManager()) {
    text += PackageManagerAdvice(*manager);
  }
  if (kept_admin) text += KeptAdminConfigLine(*kept_admin);
  return text;
}

int ReportInterruption(int signal, const std::optional<KeptAdminConfig>& kept_admin) {
  // Must come before the first write: with the reader gone, SIGPIPE would by default end the
  // process before the exit status is returned.
  BlockSigpipeForCleanup();
  std::cout.flush();
  std::cerr << InterruptionReport(signal, kept_admin) << std::flush;
  return InterruptedExitStatus(signal);
}

}  // namespace norvex
