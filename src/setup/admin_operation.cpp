#include "setup/admin_operation.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "base/secret.h"
#include "setup/catalog.h"

namespace norvex {
namespace {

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

int PublishAdminConfig(StepIo& io, const std::filesystem::path& path, AdminRecord& record,
                       std::string& password) {
  password.clear();
  if (io.setup().IsDryRun()) {
    io.Announce(AdminConfigWriteCommand(path));
    io.Say(kAdminDryRunNotice);
    return 0;
  }
  if (const std::vector<std::string> existing = ExistingSetupConfigs(io, path); !existing.empty()) {
    return io.Fail(OverwriteRefusalMessage(existing));
  }
  password = GenerateSecret(kAdminPasswordLength);
  const std::string text = AdminConfigText(password);
  io.AddSecret(password);
  record.Publishing();
  if (const int rc = io.RunWithInput(AdminConfigWriteCommand(path), text); rc != 0) return rc;
  const std::optional<AdminConfigSnapshot> snapshot = ReadAdminConfiguration(path);
  if (!WrittenAsExpected(snapshot, text)) throw std::runtime_error(kAdminNotWrittenAsExpected);
  record.Published(password, *snapshot);
  return 0;
}

void RecordAdminConfigIfPublished(const std::filesystem::path& path, const std::string& password,
                                  AdminRecord& record) {
  if (password.empty()) return;
  const std::optional<AdminConfigSnapshot> snapshot = ReadAdminConfiguration(path);
  if (WrittenAsExpected(snapshot, AdminConfigText(password))) record.Published(password, *snapshot);
}

int FinishAdminConfig(StepIo& io, const std::filesystem::path& path, const std::string& password,
                      AdminRecord& record) {
  if (io.Run(AdminConfigChownCommand(path)) != 0) return 1;
  if (!io.setup().IsDryRun()) record.Verify(path, password);
  if (io.Run(DirectorRestartCommand()) != 0) return 1;
  return 0;
}

int CreateAdminConfig(StepIo& io, const std::filesystem::path& path, AdminRecord& record,
                      std::string& password) {
  password.clear();
  std::string published;
  int rc = PublishAdminConfig(io, path, record, published);
  if (rc == 0) rc = FinishAdminConfig(io, path, published, record);
  if (rc == 0) password = published;
  return rc;
}

}  // namespace norvex
