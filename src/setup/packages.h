#pragma once
// The fixed Norvex package set, the rules that shorten or extend it, and the install
// sequence shared by every front-end.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exec/process_runner.h"
#include "exec/setup_command.h"
#include "exec/setup_context.h"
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
// apt-get reads a name that ends in "-" as "remove" (unless a package of that full name
// exists), so on apt hosts such a name is refused. A trailing "+" means "install", which is
// what was asked anyway, and "g++" is a real package.
bool IsValidExtraPackageNameFor(PackageManager pm, std::string_view name);

// Every entry equal to name, or every web UI package, removed; order otherwise kept.
void RemovePackage(std::vector<std::string>& packages, std::string_view name);
void RemoveWebUiPackages(std::vector<std::string>& packages);

// The install command for the list; an empty list installs FixedPackageSet(pm).
SetupCommand InstallCommand(PackageManager pm, const std::vector<std::string>& packages);

// How one front-end runs the installation sequence.
struct PackageInstallHooks {
  // Runs a command; returns its exit status (0 = success).
  std::function<int(const SetupCommand&)> run;
  // Announces a progress line ("Installing PostgreSQL package." ...).
  std::function<void(std::string_view line)> announce;
  // Receives every message of the tape preparation with its stream.
  OutputCallback tape_output;
  // Whether "Installing the fixed Norvex package set." is announced (the web wizard does).
  bool announce_fixed_set = true;
  // Called when the final install command fails, not when an earlier command or the tape
  // preparation does; may be empty.
  std::function<void()> install_failed;
};

// Commands run, progress said and tape messages reported (by their stream) through io;
// announce_fixed_set and install_failed are left for the front-end to choose.
PackageInstallHooks InstallHooksOver(StepIo& io);

struct PackageInstallChoices {
  TapeSupportOptions tape;
  bool install_webui = true;
  std::vector<std::string> extra_packages;
};

// apt: postgresql installed and started first; then tape preparation, the list trimmed
// and extended by the choices, and the install command. Returns the status of the first
// failing command, 1 when the tape preparation failed, else the install command's status.
// choices.tape.tape_support reflects the outcome of the tape preparation afterwards.
int RunPackageInstallation(const SetupContext& setup, const OsInfo& os,
                           PackageInstallChoices& choices, const PackageInstallHooks& hooks);

}  // namespace norvex
