/*
 * Holds the fixed table that gives each tool its executable name and the condition under which it
 * is required. ToolInfo looks up a row by enumeration value, and ToolName takes the name from that
 * row. The table is constant, so lookups need no lock.
 */
#include "exec/setup_tool.h"

#include <array>
#include <stdexcept>

namespace norvex {
namespace {

// Only values 0 to 7 fit the 8-bit mask; value 3 gives 8, and a manager of value 8 would be cut to
// 0.
constexpr std::uint8_t Bit(PackageManager pm) {
  return static_cast<std::uint8_t>(1u << static_cast<int>(pm));
}

constexpr SetupToolInfo Startup(std::string_view name) {
  return {name, ToolRequirement::Startup, PackageManager::Unknown, 0};
}
constexpr SetupToolInfo OfPackageManager(std::string_view name, PackageManager pm) {
  return {name, ToolRequirement::PackageManagerTool, pm, 0};
}
constexpr SetupToolInfo PostInstall(std::string_view name, std::uint8_t managers) {
  return {name, ToolRequirement::PostInstall, PackageManager::Unknown, managers};
}
constexpr SetupToolInfo OnDemand(std::string_view name) {
  return {name, ToolRequirement::OnDemand, PackageManager::Unknown, 0};
}

// Indexed by SetupTool value; the order must follow the enumeration.
constexpr std::array<SetupToolInfo, kSetupToolCount> kToolTable = {{
    Startup("bash"),
    Startup("curl"),
    Startup("install"),
    Startup("chown"),
    Startup("systemctl"),
    Startup("su"),
    Startup("sh"),
    OfPackageManager("apt-get", PackageManager::Apt),
    OfPackageManager("dnf", PackageManager::Dnf),
    OfPackageManager("yum", PackageManager::Yum),
    OfPackageManager("zypper", PackageManager::Zypper),
    Startup("rm"),
    OnDemand("postgresql-setup"),
    OnDemand("norvex-dir"),
    PostInstall("a2enmod", Bit(PackageManager::Apt) | Bit(PackageManager::Zypper)),
    PostInstall("a2ensite", Bit(PackageManager::Apt)),
    PostInstall("a2enflag", Bit(PackageManager::Zypper)),
    OnDemand("echo"),
    PostInstall("openssl", Bit(PackageManager::Zypper)),
    PostInstall("chmod", Bit(PackageManager::Zypper)),
    PostInstall("cat", Bit(PackageManager::Zypper)),
    OnDemand("getenforce"),
    OnDemand("setsebool"),
    OnDemand("xdg-open"),
    OnDemand("open"),
    OnDemand("sensible-browser"),
    OnDemand("rpm"),
    OnDemand("subscription-manager"),
    OnDemand("SUSEConnect"),
    OnDemand("mkdir"),
    OnDemand("mktemp"),
    OnDemand("setfacl"),
    OnDemand("ln"),
    OnDemand("id"),
}};

// Checks the count against the last enumerator, 33 + 1 = 34, but not the order of the rows. A
// table with too few rows also compiles, its tail filled with empty names, so a new tool needs its
// enumerator, count and row changed together.
static_assert(static_cast<int>(SetupTool::Id) + 1 == kSetupToolCount);

}  // namespace

const SetupToolInfo& ToolInfo(SetupTool tool) {
  const int index = static_cast<int>(tool);
  // An enum can hold a value outside its enumerators through a cast, so the index is checked: 33
  // is the last valid one, 34 throws.
  if (index < 0 || index >= kSetupToolCount) {
    throw std::invalid_argument("Invalid norvex-setup command tool");
  }
  return kToolTable[static_cast<std::size_t>(index)];
}

std::string ToolName(SetupTool tool) { return std::string(ToolInfo(tool).executable); }

}  // namespace norvex
