#include "app/interruption_report.h"

#include <iostream>

#include "exec/interruption.h"

namespace norvex {

std::string InterruptionReport(int signal, const std::optional<std::string>& kept_admin_path) {
  std::string text = InterruptionMessage(signal) + "\n";
  if (const std::optional<SetupTool> manager = InterruptedPackageManager()) {
    text += PackageManagerRepairAdvice(*manager) + "\n";
  }
  if (kept_admin_path) {
    text += "The admin configuration created in the web session stays at " + *kept_admin_path +
            "; its password was handed out there.\n";
  }
  return text;
}

int ReportInterruption(int signal, const std::optional<std::string>& kept_admin_path) {
  BlockSigpipeForCleanup();
  std::cout.flush();
  std::cerr << InterruptionReport(signal, kept_admin_path) << std::flush;
  return InterruptedExitStatus(signal);
}

}  // namespace norvex
