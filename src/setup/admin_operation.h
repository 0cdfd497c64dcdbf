#pragma once
// The admin console operations: a new admin configuration with a generated password
// published where none exists and recorded, then handed to the director's group and the
// director restarted.

#include <filesystem>
#include <string>

#include "setup/admin_config.h"
#include "setup/step_io.h"

namespace norvex {

// In a dry run: the publishing command announced and kAdminDryRunNotice said; no password.
// Otherwise refuses (io.Fail) when a setup configuration exists, else publishes a new file
// (the password a secret of io, and in password, from then on: record.Publishing() comes
// just before). Once the publishing command succeeded the file is read back and recorded
// (record.Published). Returns 0, the publishing command's status or what io.Fail returned.
// Throws std::runtime_error kAdminNotWrittenAsExpected when the file read back is not the
// new configuration, and the refusals of ReadAdminConfiguration.
int PublishAdminConfig(StepIo& io, const std::filesystem::path& path, AdminRecord& record,
                       std::string& password);

// After a failed publishing command: the file at path (its directory checked with trust) read back and recorded when it holds
// exactly the configuration of password, so that a roll-back finds it. Throws the refusals
// of ReadAdminConfiguration.
void RecordAdminConfigIfPublished(const std::filesystem::path& path, const PathTrust& trust,
                                  const std::string& password, AdminRecord& record);

// Hands the published file to the director's group, checks it is still the recorded one
// (record.Verify; not in a dry run) and restarts the director; 0, or 1 when the chown or
// the restart failed.
int FinishAdminConfig(StepIo& io, const std::filesystem::path& path, const std::string& password,
                      AdminRecord& record);

// PublishAdminConfig, then FinishAdminConfig once it succeeded. On success password holds
// the new password (empty in a dry run); otherwise it is left empty.
int CreateAdminConfig(StepIo& io, const std::filesystem::path& path, AdminRecord& record,
                      std::string& password);

}  // namespace norvex
