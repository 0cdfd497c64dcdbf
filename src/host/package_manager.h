#pragma once
// Package-manager detection.

#include <string>
#include <string_view>
#include <vector>

namespace norvex {

enum class PackageManager : int {
  Unknown = 0,
  Apt = 1,
  Dnf = 2,
  Yum = 3,
  Zypper = 4,
};

struct OsInfo;

struct PackageManagerDetection {
  PackageManager package_manager = PackageManager::Unknown;
  // Several package-manager families were on the PATH and the distribution named none.
  bool ambiguous = false;
};

// Trusts the distribution family of id (or of the first id_like word that has one) and
// looks only for that family's tools on the PATH; without a family, looks for all of them.
PackageManagerDetection DetectPackageManager(std::string_view id,
                                             const std::vector<std::string>& id_like);

// "unknown", "apt", "dnf", "yum", "zypper"
std::string PackageManagerName(PackageManager pm);
bool IsKnownPackageManager(PackageManager pm);

// Why no package manager could be used on this host.
std::string PackageManagerError(const OsInfo& os);

}  // namespace norvex
