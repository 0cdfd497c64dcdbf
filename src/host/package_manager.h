#pragma once
// Package-manager detection.

#include <string>

namespace norvex {

enum class PackageManager : int {
  Unknown = 0,
  Apt = 1,
  Dnf = 2,
  Yum = 3,
  Zypper = 4,
};

struct OsInfo;

// "unknown", "apt", "dnf", "yum", "zypper"
std::string PackageManagerName(PackageManager pm);
bool IsKnownPackageManager(PackageManager pm);

}  // namespace norvex
