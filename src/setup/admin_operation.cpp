#include "setup/admin_operation.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "base/secret.h"
#include "setup/catalog.h"

namespace norvex {
namespace {

int PreviewAdminConfig(StepIo& io, const std::filesystem::path& path) {
  io.Announce(AdminConfigWriteCommand(path));
  io.Say(kAdminDryRunNotice);
  if (io.Run(AdminConfigChownCommand(path)) != 0) return 1;
  if (io.Run(DirectorRestartCommand()) != 0) return 1;
  return 0;
}

// The setup configuration files that exist already, the admin one at path.
std::vector<std::string> ExistingSetupConfigs(StepIo& io, const std::filesystem::path& path) {
  std::vector<std::string> existing;
  for (const std::string& configured : SetupConfigPaths()) {
    const std::string checked = configured == DefaultAdminConfigPath() ? path.string() : configured;
    if (io.Run(PathAbsentTestCommand(checked)) != 0) existing.push_back(checked);
  }
  return existing;
}

}  // namespace

int CreateAdminConfig(StepIo& io, const std::filesystem::path& path, AdminOrder order,
                      AdminRecord& record, std::string& password) {
  if (io.setup().IsDryRun()) return PreviewAdminConfig(io, path);

  if (const std::vector<std::string> existing = ExistingSetupConfigs(io, path); !existing.empty()) {
    return io.Fail(OverwriteRefusalMessage(existing));
  }
  const std::string generated = GenerateSecret(kAdminPasswordLength);
  const std::string text = AdminConfigText(generated);
  io.AddSecret(generated);
  record.Publishing();
  const int rc = io.RunWithInput(AdminConfigWriteCommand(path), text);
  if (rc != 0 && order == AdminOrder::TerminalStage) return rc;
  const std::optional<AdminConfigSnapshot> snapshot = ReadAdminConfiguration(path);
  const bool as_expected = WrittenAsExpected(snapshot, text);
  if (as_expected) record.Published(generated, *snapshot);
  if (rc != 0) return rc;
  if (!as_expected) throw std::runtime_error(kAdminNotWrittenAsExpected);

  if (const int finished = FinishAdminConfig(io, path, generated, record); finished != 0) {
    return finished;
  }
  password = generated;
  return 0;
}

int FinishAdminConfig(StepIo& io, const std::filesystem::path& path, const std::string& password,
                      AdminRecord& record) {
  if (io.Run(AdminConfigChownCommand(path)) != 0) return 1;
  record.Verify(path, password);
  if (io.Run(DirectorRestartCommand()) != 0) return 1;
  return 0;
}

}  // namespace norvex
