// The admin stage of the terminal flow.

#include <iostream>
#include <stdexcept>

#include "base/secret.h"
#include "setup/admin_config.h"
#include "setup/catalog.h"
#include "terminal/terminal_run.h"
#include "terminal/terminal_stages.h"

namespace norvex {

bool TerminalAdminStage(SetupContext& setup, AdminConfigGuard& guard,
                        const std::filesystem::path& admin_path, std::string& password) {
  password.clear();
  if (setup.IsDryRun()) {
    terminal::Run(AdminConfigWriteCommand(admin_path), setup, {});
    std::cout << kAdminDryRunNotice << "\n";
    terminal::Run(AdminConfigChownCommand(admin_path), setup, {});
    terminal::Run(DirectorRestartCommand(), setup, {});
    return true;
  }

  std::vector<std::string> existing;
  for (const std::string& configured : SetupConfigPaths()) {
    const std::string path = configured == DefaultAdminConfigPath() ? admin_path.string() : configured;
    if (!terminal::Run(PathAbsentTestCommand(path), setup, {})) existing.push_back(path);
  }
  if (!existing.empty()) {
    std::cerr << OverwriteRefusalMessage(existing) << "\n";
    return false;
  }

  const std::string generated = GenerateSecret(kAdminPasswordLength);
  const std::string text = AdminConfigText(generated);
  const std::vector<std::string> secrets{generated};
  guard.Arm();
  if (!terminal::RunWithInput(AdminConfigWriteCommand(admin_path), text, setup, secrets)) {
    return false;
  }
  std::optional<AdminConfigSnapshot> snapshot = ReadAdminConfiguration(admin_path);
  if (!WrittenAsExpected(snapshot, text)) {
    guard.RecordSnapshot(std::nullopt);
    throw std::runtime_error(kAdminNotWrittenAsExpected);
  }
  guard.RecordSnapshot(snapshot);

  if (!terminal::Run(AdminConfigChownCommand(admin_path), setup, secrets)) return false;
  VerifyAdminConfigIs(admin_path, *snapshot);
  if (!terminal::Run(DirectorRestartCommand(), setup, secrets)) return false;
  password = generated;
  return true;
}

}  // namespace norvex
