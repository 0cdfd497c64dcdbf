#pragma once
// A directory the program writes in as root, checked from "/" down one component at a
// time and then held open: whatever is renamed or linked into its path afterwards, work
// done relative to the descriptor stays in the directory that was checked.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace norvex {

// Whom the directories on such a path may belong to: root, the program's own user and
// group (root when it runs for real), and the service's own account and group, whose
// packages may own their configuration directories, as the account files name them at
// the time of the check.
struct PathTrust {
  std::filesystem::path root = "/";  // where the walk starts; "/" of the checked paths
  std::filesystem::path passwd = "/etc/passwd";
  std::filesystem::path group = "/etc/group";
  std::string account = "norvex";  // user and group of the same name
};

// The accounts of PathTrust, looked up now.
struct TrustedOwners {
  std::vector<uid_t> users;
  std::vector<gid_t> groups;
};
TrustedOwners LookUpTrustedOwners(const PathTrust& trust);

// The id of name in the text of an account file (passwd or group: name:x:id:...), if
// it is named there.
std::optional<unsigned long> AccountIdIn(std::string_view file_text, std::string_view name);

// Why a path was refused; the message names the path and the component.
class UnsafePathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Missing components are created (by root, so trusted) with this mode, or refused.
enum class MissingDirectories { Refuse, Create };

class CheckedDirectory {
 public:
  // Walks directory (absolute) from trust.root with openat(O_NOFOLLOW | O_DIRECTORY), and
  // refuses it, throwing UnsafePathError "Refusing to write in <directory>: <component>
  // <reason>.", when a component (the root included) is a symbolic link or no directory,
  // is writable by every user without the sticky bit, belongs to an untrusted user or is
  // writable by an untrusted group; a component that cannot be opened ends it with
  // "Cannot check <directory>: <component>: <error text>" (std::runtime_error).
  CheckedDirectory(const std::filesystem::path& directory, const PathTrust& trust,
                   MissingDirectories missing = MissingDirectories::Refuse,
                   mode_t create_mode = 0755);
  CheckedDirectory(const CheckedDirectory&) = delete;
  CheckedDirectory& operator=(const CheckedDirectory&) = delete;
  CheckedDirectory(CheckedDirectory&&) = default;
  CheckedDirectory& operator=(CheckedDirectory&&) = default;

  // Open for reading, close-on-exec; a child enters it with fchdir.
  int fd() const { return fd_.Get(); }
  // The path as it was checked (without the root of the walk).
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  UniqueFd fd_;
};

}  // namespace norvex
