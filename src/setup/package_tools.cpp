/*
 * Builds the command lines that install packages, refresh metadata and look up tape dependencies;
 * the functions return a SetupCommand and run nothing themselves. The package manager picks the
 * tool wrapper and the order of the arguments, and a value that a switch cannot serve ends in an
 * exception instead of a default command. Some commands also carry how they are to be read: a
 * status descriptor for apt-get installs, an additional answer status for the zypper search.
 */
#include "setup/package_tools.h"

#include <stdexcept>

#include "exec/package_lock.h"

namespace norvex {
namespace {

constexpr const char* kUnknownManagerMessage = "Unsupported package manager: unknown";

// Takes head by value, so a braced argument list can be extended in place; tail is only copied
// from.
std::vector<std::string> Concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace

SetupCommand PackageInstallCommand(PackageManager pm, const std::vector<std::string>& packages) {
  switch (pm) {
    case PackageManager::Apt: {
      // Progress on a descriptor of its own, so that the output lines stay as they are.
      SetupCommand command = AptGetCommand(
          Concat(Concat({"-o", AptLockTimeoutOption(), "install", "-y"}, packages),
                 {"-o", "APT::Status-Fd=" + std::to_string(kCommandStatusFd)}));
      // Belongs with the APT::Status-Fd option above, which makes apt-get write to that
      // descriptor. For the list {"acl"} the arguments end in "install" "-y" "acl" "-o"
      // "APT::Status-Fd=<number>".
      command.status_fd = true;
      return command;
    }
    case PackageManager::Dnf:
      return DnfCommand(Concat({"install", "-y"}, packages));
    case PackageManager::Yum:
      return YumCommand(Concat({"install", "-y"}, packages));
    case PackageManager::Zypper:
      return ZypperCommand(
          Concat({"--non-interactive", "--gpg-auto-import-keys", "install"}, packages));
    case PackageManager::Unknown:
      throw std::invalid_argument(kUnknownManagerMessage);
  }
  throw std::logic_error("Invalid package manager");
}

std::optional<SetupCommand> RefreshMetadataCommand(PackageManager pm) {
  switch (pm) {
    case PackageManager::Apt:
      return AptGetCommand({"-o", AptLockTimeoutOption(), "update"});
    case PackageManager::Dnf:
    case PackageManager::Yum:
      // An empty result means there is nothing to run, so callers test it before use.
      return std::nullopt;
    case PackageManager::Zypper:
      return ZypperCommand({"--non-interactive", "--gpg-auto-import-keys", "refresh"});
    case PackageManager::Unknown:
      throw std::invalid_argument(kUnknownManagerMessage);
  }
  throw std::invalid_argument("Unsupported package manager");
}

SetupCommand TapeMetadataRefreshCommand(PackageManager pm) {
  switch (pm) {
    case PackageManager::Dnf:
      return DnfCommand({"makecache", "--refresh", "-y"});
    case PackageManager::Yum:
      return YumCommand({"makecache", "-y"});
    case PackageManager::Zypper:
      return ZypperCommand({"--non-interactive", "refresh"});
    case PackageManager::Apt:
    case PackageManager::Unknown:
      break;
  }
  throw std::invalid_argument("Tape dependency metadata refresh is not supported for " +
                              PackageManagerName(pm));
}

SetupCommand InstalledPackagesQueryCommand() {
  return SetupCommand{SetupTool::Rpm, {"-qa", "--qf", "%{NAME}\n"}, {}};
}

// dnf 5 ends no entry with a line break of its own, so the format asks for one; dnf 4 adds
// its own after it, and the empty lines between names are harmless.
SetupCommand TapeAvailabilityQueryCommand(PackageManager pm) {
  // The doubled backslash passes a backslash and an "n" for repoquery to expand, whereas the rpm
  // query above passes a real line break.
  std::vector<std::string> args{"--quiet", "repoquery", "--qf", "%{name}\\n", "mt-st", "mtx", "-y"};
  return pm == PackageManager::Dnf ? DnfCommand(std::move(args)) : YumCommand(std::move(args));
}

SetupCommand ZypperMtxSearchCommand() {
  SetupCommand search = ZypperCommand(
      {"--non-interactive", "search", "--match-exact", "--type", "package", "mtx"});
  search.answer_statuses = {kZypperNoMatchesStatus};
  return search;
}

}  // namespace norvex
