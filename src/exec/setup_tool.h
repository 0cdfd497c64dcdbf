#pragma once
// The closed set of external tools norvex-setup may run.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/package_manager.h"

namespace norvex {

enum class SetupTool : int {
  Bash = 0,
  Curl,
  Install,
  Chown,
  Systemctl,
  Su,
  Sh,
  AptGet,
  Dnf,
  Yum,
  Zypper,
  Rm,
  PostgresqlSetup,
  NorvexDir,
  A2enmod,
  A2ensite,
  A2enflag,
  Echo,
  Openssl,
  Chmod,
  Cat,
  Getenforce,
  Setsebool,
  XdgOpen,
  Open,
  SensibleBrowser,
  Rpm,
  SubscriptionManager,
  SuseConnect,
  Mkdir,
  Mktemp,
  Setfacl,
  Ln,
  Id,
};

inline constexpr int kSetupToolCount = 34;

enum class ToolRequirement : int {
  Startup = 0,
  PackageManagerTool = 1,
  PostInstall = 2,
  OnDemand = 3,
};

struct SetupToolInfo {
  std::string_view executable;
  ToolRequirement requirement;
  // PackageManagerTool: the package manager it belongs to.
  PackageManager package_manager;
  // PostInstall: bit n set for PackageManager value n.
  std::uint8_t post_install_managers;
};

// Throws std::invalid_argument "Invalid norvex-setup command tool" outside 0..33.
const SetupToolInfo& ToolInfo(SetupTool tool);
std::string ToolName(SetupTool tool);

}  // namespace norvex
