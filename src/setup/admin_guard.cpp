// The terminal flow's roll-back of the admin configuration it wrote.

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <stdexcept>

#include "base/error_text.h"
#include "setup/admin_config.h"

namespace norvex {

// err is kept as a reference and is written to from the destructor, so the stream must outlive the
// guard.
AdminConfigGuard::AdminConfigGuard(std::filesystem::path path, PathTrust trust, std::ostream& err)
    : path_(std::move(path)), trust_(std::move(trust)), err_(err) {}

// An exception leaving a destructor would end the program, hence the catch-all around the
// roll-back.
AdminConfigGuard::~AdminConfigGuard() {
  try {
    RollBack();
  } catch (...) {
    // Nothing more can be reported while the flow unwinds.
  }
}

void AdminConfigGuard::Published(const std::string&, const AdminConfigSnapshot& snapshot) {
  snapshot_ = snapshot;
}

void AdminConfigGuard::Verify(const std::filesystem::path& path, const std::string&) {
  // With no snapshot there is nothing to compare the file with, so this refuses. The password
  // parameter isn't needed, as the recorded content already includes it.
  if (!snapshot_) throw std::runtime_error(kAdminConfigChangedRefusal);
  VerifyAdminConfigIs(path, trust_, *snapshot_);
}

// Does nothing unless armed and not completed. A successful removal returns early; every other
// path ends in the general advice at the bottom.
void AdminConfigGuard::RollBack() const {
  if (!armed_ || completed_) return;
  const std::string path = path_.string();
  // Armed without a snapshot means publication was started but never confirmed. The file can't be
  // recognised then, so nothing is removed.
  if (snapshot_) {
    std::optional<CheckedDirectory> directory;
    std::optional<AdminConfigSnapshot> current;
    bool verified = true;
    try {
      // The directory lives outside the try block so that the unlink below works through the same
      // descriptor as the read, even if the path is changed in between.
      directory.emplace(path_.parent_path(), trust_);
      current = ReadAdminConfiguration(*directory, path_.filename().string());
    } catch (const std::exception& error) {
      err_ << "Could not verify the wizard-created admin configuration: " << error.what()
                << "\n";
      verified = false;
    }
    // Only the very file that was written is removed; an edited one stays.
    if (verified && current && *current == *snapshot_) {
      if (::unlinkat(directory->fd(), path_.filename().c_str(), 0) == 0) {
        err_ << "Removed the wizard-created admin configuration at " << path
                  << "; setup can be retried.\n"
                  << "Installed packages and other changes were not rolled back.\n";
        return;
      }
      // Saved at once because writing to the stream can change errno.
      const int error = errno;
      err_ << "Could not remove the wizard-created admin configuration: "
                << (error == ENOENT ? std::string("file is missing")
                                    : ErrorText(error))
                << "\n";
    }
  }
  err_ << "Setup did not complete. An admin configuration may have been created at " << path
            << ".\nIf it exists, inspect and securely back it up before moving it out of the "
               "Norvex configuration directory to retry; setup will not overwrite it.\n"
               "Installed packages and other changes were not rolled back.\n";
}

}  // namespace norvex
