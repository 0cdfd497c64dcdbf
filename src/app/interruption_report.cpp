#include "app/interruption_report.h"

#include <iostream>

#include "exec/interruption.h"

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

std::string InterruptionReport(int signal, const std::optional<KeptAdminConfig>& kept_admin) {
  std::string text = InterruptionMessage(signal) + "\n";
  if (const std::optional<SetupTool> manager = InterruptedPackageManager()) {
    text += PackageManagerRepairAdvice(*manager) + "\n";
  }
  if (kept_admin) text += KeptAdminConfigLine(*kept_admin);
  return text;
}

int ReportInterruption(int signal, const std::optional<KeptAdminConfig>& kept_admin) {
  BlockSigpipeForCleanup();
  std::cout.flush();
  std::cerr << InterruptionReport(signal, kept_admin) << std::flush;
  return InterruptedExitStatus(signal);
}

}  // namespace norvex
