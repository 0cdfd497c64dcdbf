#pragma once
// The fixed Norvex package set, the rules that shorten or extend it, and the install
// sequence shared by every front-end.

#include <string>
#include <string_view>
#include <vector>

#include "exec/setup_command.h"
#include "host/os_info.h"
#include "host/package_manager.h"
#include "setup/step_io.h"
#include "setup/tape_support.h"

namespace norvex {

inline constexpr std::string_view kTapePackage = "norvex-storage-tape";

// The twelve Norvex and system packages followed by the package manager's own
// (apt: postgresql; dnf/yum: mod_ssl, postgresql-server; zypper: postgresql-server).
// Throws std::invalid_argument "Unsupported package manager: unknown" for Unknown and
// std::logic_error "Invalid package manager" outside the enumeration.
std::vector<std::string> FixedPackageSet(PackageManager pm);
std::vector<std::string> PackageSetWithoutPostgresql(PackageManager pm);

bool IsWebUiPackage(std::string_view name);
// 1 to 64 characters: an ASCII letter or digit, then letters, digits, ".", "_", "-" or "+"
// (both package families use "+", as in "libstdc++6" and "g++").
bool IsValidExtraPackageName(std::string_view name);
// On apt hosts only what Debian allows in a package name: 2 to 64 characters, lowercase
// letters, digits, "+", "-" and ".", beginning with a letter or digit. apt-get reads a name
// that ends in "-" as "remove" (unless a package of that full name exists), so such a name
// is refused too. Elsewhere IsValidExtraPackageName.
bool IsValidExtraPackageNameFor(PackageManager pm, std::string_view name);

// "Invalid extra package name \"<name>\": <the rule>." (an unprintable byte shown as "?").
// The rule is the package manager's, or, for Unknown, the one every host accepts.
std::string InvalidExtraPackageNameMessage(PackageManager pm, std::string_view name);

// How the install command names an extra package so that it means exactly that package.
// apt-get reads a name holding "." or "+" as a regular expression when no package of that
// exact name exists ("zlib1g.dev" would install zlib1g-dev): on apt hosts such a name is
// given as the anchored expression matching only itself ("^zlib1g\.dev$"). Any other name,
// and every name for the other package managers, is given as it is.
std::string ExactPackageArgument(PackageManager pm, const std::string& name);

// Every entry equal to name, or every web UI package, removed; order otherwise kept.
void RemovePackage(std::vector<std::string>& packages, std::string_view name);
void RemoveWebUiPackages(std::vector<std::string>& packages);

// The install command for the list; an empty list installs FixedPackageSet(pm).
SetupCommand InstallCommand(PackageManager pm, const std::vector<std::string>& packages);

// What a front-end says around the final install command; an empty text is not said.
struct PackageInstallLines {
  std::string_view before_install = {};  // said just before the install command
  std::string_view install_failed = {};  // warned when the install command fails, not before
};

struct PackageInstallChoices {
  TapeSupportOptions tape;
  bool install_webui = true;
  std::vector<std::string> extra_packages;
};

// apt: "Installing PostgreSQL package.", postgresql installed and started first; then tape
// preparation, the list trimmed and extended by the choices, and the install command.
// Returns the status of the first failing command, 1 when the tape preparation failed,
// else the install command's status. choices.tape.tape_support reflects the outcome of
// the tape preparation afterwards.
int RunPackageInstallation(StepIo& io, const OsInfo& os, PackageInstallChoices& choices,
                           const PackageInstallLines& lines = {});

}  // namespace norvex
