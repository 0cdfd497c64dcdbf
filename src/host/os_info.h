#pragma once
// The host identity read from /etc/os-release and uname.

#include <string>
#include <string_view>
#include <vector>

#include "host/package_manager.h"

namespace norvex {

struct OsInfo {
  std::string id;
  std::string version_id;
  std::string version_codename;
  std::string pretty_name;
  std::string architecture;
  PackageManager package_manager = PackageManager::Unknown;
  std::vector<std::string> id_like;
  bool package_manager_ambiguous = false;
};

OsInfo ReadOsInfo();
OsInfo ParseOsRelease(std::string_view text);
std::string ParseOsReleaseValue(std::string_view text);
std::string_view TrimSpace(std::string_view text);

}  // namespace norvex
