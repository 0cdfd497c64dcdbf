/*
 * Checks that the admin configuration on disk is still the one the wizard recorded, and throws
 * when it is missing or differs.
 */
#include "session/created_admin_config.h"

#include <optional>
#include <stdexcept>

#include "session/wizard_session.h"
#include "setup/admin_config.h"

namespace norvex {

void VerifyAdminConfigUnchanged(WizardSession& wizard, const std::filesystem::path& path,
                                const PathTrust& trust, const std::string& password) {
  const std::optional<AdminConfigSnapshot> snapshot = ReadAdminConfiguration(path, trust);
  if (!snapshot) {
    throw std::runtime_error(
        "The wizard-created admin configuration is missing; refusing to resume.");
  }
  // Locked only after the file has been read, so the disk access does not hold up other sessions.
  LockedSessionState state(wizard);
  // Device and inode catch a replaced file even when its text is identical; the content comparison
  // catches an edit in place.
  const bool unchanged = state->admin_created && !state->admin_password.empty() &&
                         snapshot->device == state->admin_file_device &&
                         snapshot->inode == state->admin_file_inode &&
                         snapshot->content == AdminConfigText(password);
  if (!unchanged) {
    throw std::runtime_error(kAdminConfigChangedRefusal);
  }
}

}  // namespace norvex
