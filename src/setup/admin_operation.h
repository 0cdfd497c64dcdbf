#pragma once
// The admin console operation: a new admin configuration with a generated password
// published where none exists, handed to the director's group and the director restarted.

#include <filesystem>
#include <string>

#include "setup/admin_config.h"
#include "setup/step_io.h"

namespace norvex {

// The two front-ends record a file whose publishing command failed differently.
enum class AdminOrder {
  // The file is read back even when the publishing command failed, and recorded when it
  // holds the new text, so that the session's roll-back finds it.
  WebStep,
  // A failed publishing command ends the operation; the file is not read back.
  TerminalStage,
};

// In a dry run: the publishing command announced, kAdminDryRunNotice, the chown and the
// restart previewed; no password. Otherwise refuses (io.Fail) when a setup configuration
// exists, publishes a new file (the password a secret of io from then on), reads it back
// and records it, then FinishAdminConfig. On success password holds the new password.
// Returns 0, the publishing command's status, 1 for a failed chown or restart, or what
// io.Fail returned. Throws std::runtime_error kAdminNotWrittenAsExpected when the file
// read back is not the new configuration, and the refusals of ReadAdminConfiguration and
// AdminRecord::Verify.
int CreateAdminConfig(StepIo& io, const std::filesystem::path& path, AdminOrder order,
                      AdminRecord& record, std::string& password);

// Hands the published file to the director's group, checks it is still the recorded one
// and restarts the director; 0, or 1 when the chown or the restart failed.
int FinishAdminConfig(StepIo& io, const std::filesystem::path& path, const std::string& password,
                      AdminRecord& record);

}  // namespace norvex
