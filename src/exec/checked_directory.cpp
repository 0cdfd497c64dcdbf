/*
 * Walks an absolute path from the root one component at a time, opening each one relative to the
 * descriptor of its parent, and ends up holding a descriptor on the last directory. Each component
 * is opened first and judged afterwards through its own descriptor, so the directory that was
 * checked is the one that is held. The accounts allowed to own or group-write a directory are
 * looked up once, before the walk starts. A component that fails throws and ends the walk.
 */
#include "exec/checked_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/error_text.h"

namespace norvex {
namespace {

// O_NOFOLLOW covers only the last component of a path, which is enough below the root because
// openat gets a single name at a time.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A file that cannot be opened yields an empty text, so the account is not found in it and no
// owner is added.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

template <typename Id>
bool Contains(const std::vector<Id>& ids, Id id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

class Walk {
 public:
  Walk(const std::filesystem::path& directory, const PathTrust& trust)
      : directory_(directory.string()), owners_(LookUpTrustedOwners(trust)) {}

  [[noreturn]] void Refuse(const std::string& component, const char* reason) const {
    throw UnsafePathError("Refusing to write in " + directory_ + ": " + component + " " + reason +
                          ".");
  }

  [[noreturn]] void CannotCheck(const std::string& component, int error) const {
    throw std::runtime_error("Cannot check " + directory_ + ": " + component + ": " +
                             ErrorText(error));
  }

  void Check(int fd, const std::string& component) const {
    struct stat info {};
    if (::fstat(fd, &info) != 0) CannotCheck(component, errno);
    if (!S_ISDIR(info.st_mode)) Refuse(component, "is not a directory");
    // Mode 1777 passes, since the sticky bit keeps users from renaming or deleting each other's
    // entries; 0777 is refused.
    if ((info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0) {
      Refuse(component, "is writable by every user");
    }
    if (!Contains(owners_.users, info.st_uid)) {
      Refuse(component, ("belongs to user " + std::to_string(info.st_uid)).c_str());
    }
    if ((info.st_mode & S_IWGRP) != 0 && !Contains(owners_.groups, info.st_gid)) {
      Refuse(component, ("is writable by group " + std::to_string(info.st_gid)).c_str());
    }
  }

  // The next component below parent; a link or a non-directory is refused by name.
  UniqueFd Open(int parent, const std::string& name, const std::string& component,
                MissingDirectories missing, mode_t mode) const {
    UniqueFd fd(::openat(parent, name.c_str(), kDirectoryFlags));
    if (!fd.Valid() && errno == ENOENT && missing == MissingDirectories::Create) {
      // EEXIST means the name appeared after the first open; the second open and the caller's
      // Check judge it like any other component.
      if (::mkdirat(parent, name.c_str(), mode) != 0 && errno != EEXIST) {
        CannotCheck(component, errno);
      }
      fd.Reset(::openat(parent, name.c_str(), kDirectoryFlags));
    }
    if (fd.Valid()) return fd;
    // Saved because fstatat may overwrite errno. The lookup only finds a clearer reason; where it
    // gives none, the error of the failed open is reported.
    const int error = errno;
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(info.st_mode)) Refuse(component, "is a symbolic link");
      if (!S_ISDIR(info.st_mode)) Refuse(component, "is not a directory");
    }
    CannotCheck(component, error);
  }

 private:
  std::string directory_;
  TrustedOwners owners_;
};

}  // namespace

// The first line with this name and a purely numeric third field decides; others are passed over.
// In "norvex:x:998:997" the colons at 6, 8 and 12 delimit "998", which is built up as 9, 99, 998.
std::optional<unsigned long> AccountIdIn(std::string_view file_text, std::string_view name) {
  while (!file_text.empty()) {
    const std::size_t end = file_text.find('\n');
    std::string_view line = file_text.substr(0, end);
    file_text.remove_prefix(end == std::string_view::npos ? file_text.size() : end + 1);
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos || line.substr(0, first) != name) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::size_t third = line.find(':', second + 1);
    const std::string_view id = line.substr(second + 1, third == std::string_view::npos
                                                            ? std::string_view::npos
                                                            : third - second - 1);
    if (id.empty() || id.find_first_not_of("0123456789") != std::string_view::npos) continue;
    unsigned long value = 0;
    for (const char digit : id) value = value * 10 + static_cast<unsigned long>(digit - '0');
    return value;
  }
  return std::nullopt;
}

TrustedOwners LookUpTrustedOwners(const PathTrust& trust) {
  TrustedOwners owners{{0, ::geteuid()}, {0, ::getegid()}};
  if (const auto user = AccountIdIn(FileText(trust.passwd), trust.account)) {
    owners.users.push_back(static_cast<uid_t>(*user));
  }
  if (const auto group = AccountIdIn(FileText(trust.group), trust.account)) {
    owners.groups.push_back(static_cast<gid_t>(*group));
  }
  return owners;
}

CheckedDirectory::CheckedDirectory(const std::filesystem::path& directory, const PathTrust& trust,
                                   MissingDirectories missing, mode_t create_mode)
    : path_(directory.lexically_normal()) {
  const Walk walk(path_, trust);
  if (!path_.is_absolute()) walk.Refuse(path_.string(), "is not an absolute path");
  fd_.Reset(::open(trust.root.c_str(), kDirectoryFlags));
  if (!fd_.Valid()) walk.CannotCheck("/", errno);
  walk.Check(fd_.Get(), "/");
  std::filesystem::path reached = "/";
  for (const std::filesystem::path& part : path_.relative_path()) {
    const std::string name = part.string();
    // Normalizing works on the text alone: "/etc/x/../norvex/" is walked as "etc" and "norvex",
    // and its trailing slash leaves an empty last part.
    if (name.empty()) continue;
    if (name == "." || name == "..") walk.Refuse(path_.string(), "is not a plain path");
    reached /= part;
    UniqueFd next = walk.Open(fd_.Get(), name, reached.string(), missing, create_mode);
    walk.Check(next.Get(), reached.string());
    // The parent's descriptor is replaced only now, as it was needed to open the child.
    fd_ = std::move(next);
  }
}

}  // namespace norvex
