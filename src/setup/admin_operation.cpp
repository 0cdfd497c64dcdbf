/*
 * Creates the admin configuration in two stages: publish and record it, then change its group and
 * restart the director. The AdminRecord links them: it is told before publication, receives the
 * snapshot read back afterwards, and checks the file again after the chown. A failure in either
 * stage leaves CreateAdminConfig's password empty.
 */
#include "setup/admin_operation.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "base/secret.h"
#include "setup/catalog.h"

namespace norvex {
namespace {

using Directory = std::shared_ptr<const CheckedDirectory>;

// The setup configuration files that exist already, the admin one at path (in directory).
std::vector<std::string> ExistingSetupConfigs(StepIo& io, const std::filesystem::path& path,
                                              const Directory& directory) {
  std::vector<std::string> existing;
  for (const std::string& configured : SetupConfigPaths()) {
    const bool admin = configured == DefaultAdminConfigPath();
    const std::filesystem::path checked = admin ? path : std::filesystem::path(configured);
    // The admin entry uses the caller's path and its already checked directory; any other entry
    // has its own parent checked.
    const Directory in = admin ? directory : io.setup().CheckDirectory(checked.parent_path());
    // Any non-zero status counts as existing, so a test that fails for another reason also leads
    // to refusal.
    if (io.Run(PathAbsentTestCommand(checked, in)) != 0) existing.push_back(checked.string());
  }
  return existing;
}

}  // namespace

int PublishAdminConfig(StepIo& io, const std::filesystem::path& path, AdminRecord& record,
                       std::string& password) {
  password.clear();
  if (io.setup().IsDryRun()) {
    io.Announce(AdminConfigWriteCommand(path, nullptr));
    io.Say(kAdminDryRunNotice);
    return 0;
  }
  // Refused before anything is written; from here on every command and read works in
  // this very directory.
  const Directory directory = io.setup().CheckDirectory(path.parent_path());
  if (const std::vector<std::string> existing = ExistingSetupConfigs(io, path, directory);
      !existing.empty()) {
    return io.Fail(OverwriteRefusalMessage(existing));
  }
  password = GenerateSecret(kAdminPasswordLength);
  const std::string text = AdminConfigText(password);
  // Registered before the command runs so that its output can be redacted. Publishing comes before
  // it too, because a command that fails may already have created the file.
  io.AddSecret(password);
  record.Publishing();
  // password stays set on failure, which lets RecordAdminConfigIfPublished recognise the file. The
  // script, for instance, exits with 1 when the link succeeded but removing the temporary file
  // failed.
  if (const int rc = io.RunWithInput(AdminConfigWriteCommand(path, directory), text); rc != 0) {
    return rc;
  }
  const std::optional<AdminConfigSnapshot> snapshot =
      ReadAdminConfiguration(*directory, path.filename().string());
  if (!WrittenAsExpected(snapshot, text)) throw std::runtime_error(kAdminNotWrittenAsExpected);
  record.Published(password, *snapshot);
  return 0;
}

void RecordAdminConfigIfPublished(const std::filesystem::path& path, const PathTrust& trust,
                                  const std::string& password, AdminRecord& record) {
  // An empty password means no configuration was generated, so no file can be this run's.
  if (password.empty()) return;
  const std::optional<AdminConfigSnapshot> snapshot = ReadAdminConfiguration(path, trust);
  if (WrittenAsExpected(snapshot, AdminConfigText(password))) record.Published(password, *snapshot);
}

int FinishAdminConfig(StepIo& io, const std::filesystem::path& path, const std::string& password,
                      AdminRecord& record) {
  if (io.Run(AdminConfigChownCommand(path, io.setup().CheckDirectory(path.parent_path()))) != 0) {
    return 1;
  }
  // The chown leaves device, inode and content alone, so the recorded snapshot should still match.
  // A mismatch throws before the restart.
  if (!io.setup().IsDryRun()) record.Verify(path, password);
  if (io.Run(DirectorRestartCommand()) != 0) return 1;
  return 0;
}

int CreateAdminConfig(StepIo& io, const std::filesystem::path& path, AdminRecord& record,
                      std::string& password) {
  password.clear();
  // Held in a local until both stages succeed, so an error status or an exception leaves the
  // caller's password empty.
  std::string published;
  int rc = PublishAdminConfig(io, path, record, published);
  if (rc == 0) rc = FinishAdminConfig(io, path, published, record);
  if (rc == 0) password = published;
  return rc;
}

}  // namespace norvex
