#pragma once
// The admin console configuration: its text, its atomic publication, the snapshot that
// recognises the file this program created, what a front-end records of it, and the
// terminal flow's roll-back guard.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exec/setup_command.h"

namespace norvex {

inline constexpr std::size_t kAdminPasswordLength = 32;
inline constexpr std::size_t kMaxAdminConfigSize = 65536;
inline constexpr const char* kAdminDryRunNotice =
    "[preview] dry run: would create initial admin console configuration with a generated "
    "password.";

inline constexpr const char* kAdminConfigChangedRefusal =
    "The wizard-created admin configuration changed; refusing to chown, restart, or return "
    "its saved password.";
inline constexpr const char* kAdminNotWrittenAsExpected =
    "The admin configuration was not written as expected.";

// "/etc/norvex/norvex-dir.d/console/admin.conf"
std::string DefaultAdminConfigPath();
// The setup configuration files a run must never overwrite (the admin configuration).
std::vector<std::string> SetupConfigPaths();

// The console definition with the password in double quotes.
std::string AdminConfigText(const std::string& password);

// The script publishing standard input at $1 through a temporary file in $2: no ACL
// entries, mode 0640, hard-linked into place so that an existing file is never replaced.
std::string_view AdminConfigPublishScript();

// The commands on the admin configuration run in its directory (SetupCommand::directory),
// which a real run checked and holds (directory; null in a dry run), and name the file
// by its name there.
//
// cd <parent> && sh -c <AdminConfigPublishScript> norvex-setup <name> .
//   <mktemp> <setfacl> <chmod> <cat> <ln> <rm>
// Run it with the file text on standard input and the password in the redaction list.
SetupCommand AdminConfigWriteCommand(const std::filesystem::path& path,
                                     std::shared_ptr<const CheckedDirectory> directory);
// cd <parent> && chown -h root:norvex <name>; afterwards the caller checks that the path is
// still the file it published, since anyone able to write in the directory could have
// replaced it.
SetupCommand AdminConfigChownCommand(const std::filesystem::path& path,
                                     std::shared_ptr<const CheckedDirectory> directory);
// systemctl restart norvex-dir
SetupCommand DirectorRestartCommand();
// cd <parent> && rm -f <name>: what the web session's rollback runs once
// VerifyAdminConfigUnchanged passed.
SetupCommand AdminConfigRemoveCommand(const std::filesystem::path& path,
                                      std::shared_ptr<const CheckedDirectory> directory);

std::string OverwriteRefusalMessage(const std::vector<std::string>& paths);

// What the program saw at the admin path; equal snapshots denote the same file.
struct AdminConfigSnapshot {
  std::string content;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const AdminConfigSnapshot&) const = default;
};

// The file name in directory without following a symbolic link, or nothing when there is
// none. Throws std::runtime_error with the user-facing message when it cannot be read, is
// not a regular file or holds more than kMaxAdminConfigSize bytes.
std::optional<AdminConfigSnapshot> ReadAdminConfiguration(const CheckedDirectory& directory,
                                                          const std::string& name);
// The same for path, its directory checked first (the refusals of CheckedDirectory).
std::optional<AdminConfigSnapshot> ReadAdminConfiguration(const std::filesystem::path& path,
                                                          const PathTrust& trust);

// Whether the snapshot holds exactly text.
bool WrittenAsExpected(const std::optional<AdminConfigSnapshot>& snapshot, const std::string& text);

// Returns when path is still the file of snapshot (same device, inode and content);
// otherwise throws std::runtime_error with the refusal text.
void VerifyAdminConfigIs(const std::filesystem::path& path, const PathTrust& trust,
                         const AdminConfigSnapshot& snapshot);

// What the front-end keeps of the file the operation publishes, so that it can refuse a
// changed file and remove its own one again.
class AdminRecord {
 public:
  virtual ~AdminRecord() = default;
  // Just before the file is published.
  virtual void Publishing() {}
  // The file at the path holds exactly the new configuration.
  virtual void Published(const std::string& password, const AdminConfigSnapshot& snapshot) = 0;
  // Returns when path is still the published file holding the password; otherwise throws
  // std::runtime_error with the refusal.
  virtual void Verify(const std::filesystem::path& path, const std::string& password) = 0;
};

// Terminal flow: removes the admin configuration this run wrote when the flow ends before
// Complete(), but only while the file is exactly what was written; otherwise explains on
// err what may have been left behind.
class AdminConfigGuard : public AdminRecord {
 public:
  AdminConfigGuard(std::filesystem::path path, PathTrust trust, std::ostream& err = std::cerr);
  AdminConfigGuard(const AdminConfigGuard&) = delete;
  AdminConfigGuard& operator=(const AdminConfigGuard&) = delete;
  ~AdminConfigGuard() override;

  void Arm() { armed_ = true; }
  void RecordSnapshot(std::optional<AdminConfigSnapshot> snapshot) {
    snapshot_ = std::move(snapshot);
  }
  void Complete() { completed_ = true; }

  // The record of the admin operation: armed just before the file is published, the
  // snapshot of what was published kept, and the chown checked against it.
  void Publishing() override { Arm(); }
  void Published(const std::string& password, const AdminConfigSnapshot& snapshot) override;
  void Verify(const std::filesystem::path& path, const std::string& password) override;

 private:
  void RollBack() const;

  std::filesystem::path path_;
  PathTrust trust_;
  std::ostream& err_;
  bool armed_ = false;
  bool completed_ = false;
  std::optional<AdminConfigSnapshot> snapshot_;
};

}  // namespace norvex
