#include "host/package_manager.h"

#include <array>

#include "base/path_lookup.h"
#include "host/os_info.h"

namespace norvex {
namespace {

enum class Family { None, Debian, RedHat, Suse };

constexpr std::array<std::string_view, 2> kDebianIds = {"debian", "ubuntu"};
constexpr std::array<std::string_view, 9> kRedHatIds = {
    "fedora", "centos", "rhel", "rocky", "almalinux", "ol", "oracle", "amzn", "openela"};
constexpr std::array<std::string_view, 7> kSuseIds = {
    "opensuse", "opensuse-leap", "opensuse-tumbleweed", "opensuse-microos", "sles", "sled", "suse"};

template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& ids, std::string_view id) {
  for (std::string_view candidate : ids) {
    if (candidate == id) return true;
  }
  return false;
}

Family FamilyOf(std::string_view id) {
  if (Contains(kDebianIds, id)) return Family::Debian;
  if (Contains(kRedHatIds, id)) return Family::RedHat;
  if (Contains(kSuseIds, id)) return Family::Suse;
  return Family::None;
}

bool OnPath(const char* name) { return FindOnPath(name).has_value(); }

PackageManager FamilyPackageManager(Family family) {
  switch (family) {
    case Family::Debian:
      return OnPath("apt-get") ? PackageManager::Apt : PackageManager::Unknown;
    case Family::RedHat:
      if (OnPath("dnf")) return PackageManager::Dnf;
      return OnPath("yum") ? PackageManager::Yum : PackageManager::Unknown;
    case Family::Suse:
      return OnPath("zypper") ? PackageManager::Zypper : PackageManager::Unknown;
    case Family::None:
      break;
  }
  return PackageManager::Unknown;
}

PackageManagerDetection DetectFromPathAlone() {
  const bool apt = OnPath("apt-get");
  const bool dnf = OnPath("dnf");
  const bool yum = OnPath("yum");
  const bool zypper = OnPath("zypper");
  const int families = int{apt} + int{dnf || yum} + int{zypper};
  if (families > 1) return {PackageManager::Unknown, true};
  if (zypper) return {PackageManager::Zypper, false};
  if (apt) return {PackageManager::Apt, false};
  if (dnf) return {PackageManager::Dnf, false};
  if (yum) return {PackageManager::Yum, false};
  return {PackageManager::Unknown, false};
}

}  // namespace

PackageManagerDetection DetectPackageManager(std::string_view id,
                                             const std::vector<std::string>& id_like) {
  Family family = FamilyOf(id);
  for (std::size_t i = 0; family == Family::None && i < id_like.size(); ++i) {
    family = FamilyOf(id_like[i]);
  }
  if (family != Family::None) return {FamilyPackageManager(family), false};
  return DetectFromPathAlone();
}

std::string PackageManagerName(PackageManager pm) {
  switch (pm) {
    case PackageManager::Apt:
      return "apt";
    case PackageManager::Dnf:
      return "dnf";
    case PackageManager::Yum:
      return "yum";
    case PackageManager::Zypper:
      return "zypper";
    case PackageManager::Unknown:
      break;
  }
  return "unknown";
}

bool IsKnownPackageManager(PackageManager pm) {
  const int value = static_cast<int>(pm);
  return value >= 1 && value <= 4;
}

std::string PackageManagerError(const OsInfo& os) {
  if (os.package_manager_ambiguous) {
    return "Multiple package manager families were found in PATH. Fix /etc/os-release or make "
           "only the intended family available on PATH.";
  }
  return "No supported package manager (apt-get, dnf, yum or zypper) could be determined for "
         "this system.";
}

}  // namespace norvex
