#pragma once
// The host identity read from /etc/os-release and uname.

#include <string>
#include <string_view>
#include <vector>

#include "host/package_manager.h"

namespace norvex {

inline constexpr const char* kOsReleasePath = "/etc/os-release";

struct OsInfo {
  std::string id;
  std::string version_id;
  std::string version_codename;
  // The base release a derivative names (UBUNTU_CODENAME, DEBIAN_CODENAME), "" without.
  std::string ubuntu_codename;
  std::string debian_codename;
  std::string pretty_name;
  std::string architecture;
  PackageManager package_manager = PackageManager::Unknown;
  std::vector<std::string> id_like;
  bool package_manager_ambiguous = false;
};

// Reads /etc/os-release (missing or unreadable leaves its fields empty), the machine
// architecture from uname, and decides the package manager from both and the PATH.
OsInfo ReadOsInfo();

// Fills only id, version_id, version_codename, ubuntu_codename, debian_codename,
// pretty_name and id_like.
OsInfo ParseOsRelease(std::string_view text);

// Trims one key or value, then removes its quotes and backslash escapes.
std::string ParseOsReleaseValue(std::string_view text);

// Without leading and trailing blanks, tabs, newlines, vertical tabs, form feeds and
// carriage returns.
std::string_view TrimSpace(std::string_view text);

}  // namespace norvex
