#pragma once
// The host's package tools: every package-manager command line norvex-setup runs.
// AptGet commands get DEBIAN_FRONTEND=noninteractive from the process runner; none of
// these commands reads standard input.

#include <optional>
#include <string>
#include <vector>

#include "exec/setup_command.h"
#include "host/package_manager.h"

namespace norvex {

// zypper's exit status for a search that worked and matched nothing.
inline constexpr int kZypperNoMatchesStatus = 104;

// apt/dnf/yum: <tool> "install" "-y" <packages...>;
// zypper: "--non-interactive" "--gpg-auto-import-keys" "install" <packages...>.
// Throws std::invalid_argument "Unsupported package manager: unknown" for Unknown and
// std::logic_error "Invalid package manager" outside the enumeration.
SetupCommand PackageInstallCommand(PackageManager pm, const std::vector<std::string>& packages);

// Refresh after the repository helper: apt-get "update"; zypper "--non-interactive"
// "--gpg-auto-import-keys" "refresh"; nothing for dnf and yum.
// Throws std::invalid_argument "Unsupported package manager: unknown" for Unknown and
// "Unsupported package manager" outside the enumeration.
std::optional<SetupCommand> RefreshMetadataCommand(PackageManager pm);

// Refresh before looking for tape dependencies (dnf, yum, zypper):
// dnf "makecache" "--refresh" "-y"; yum "makecache" "-y"; zypper "--non-interactive" "refresh".
// Throws std::invalid_argument for any other package manager.
SetupCommand TapeMetadataRefreshCommand(PackageManager pm);

// rpm "-qa" "--qf" "%{NAME}\n": one installed package name per line.
SetupCommand InstalledPackagesQueryCommand();

// <dnf|yum> "--quiet" "repoquery" "--qf" "%{name}\\n" "mt-st" "mtx" "-y": Dnf for dnf, Yum
// for every other package manager.
SetupCommand TapeAvailabilityQueryCommand(PackageManager pm);

// zypper "--non-interactive" "search" "--match-exact" "--type" "package" "mtx":
// 0 found, kZypperNoMatchesStatus not found, anything else failed.
SetupCommand ZypperMtxSearchCommand();

}  // namespace norvex
