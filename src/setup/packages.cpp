/*
 * Decides which packages are installed and runs the installation in order. The list starts as the
 * fixed set, loses its tape and web UI entries according to the choices, gains the extra packages,
 * and becomes a single install command. On apt hosts PostgreSQL is installed, started and checked
 * beforehand and then left out of that list. Statuses are passed back as return values, and a
 * failing step ends the sequence; a host without a known package manager raises an exception
 * before anything is run.
 */
#include "setup/packages.h"

#include <algorithm>
#include <stdexcept>

#include "host/platform.h"
#include "setup/package_tools.h"
#include "setup/postgresql_check.h"
#include "setup/service_manager.h"

namespace norvex {
namespace {

constexpr std::string_view kPostgresql = "postgresql";
constexpr std::string_view kPostgresqlServer = "postgresql-server";
constexpr std::string_view kWebUiPrefix = "norvex-webui";

const std::vector<std::string>& NorvexPackages() {
  static const std::vector<std::string> packages{
      "norvex-filedaemon",      "norvex-director",       "norvex-storage",
      std::string(kTapePackage), "norvex-storage-dedupable", "norvex-database-tools",
      "norvex-tools",           "norvex-nconsole",       "norvex-webui-new",
      "norvex-webui-proxy",     "policycoreutils",       "acl"};
  return packages;
}

std::vector<std::string> PackageManagerPackages(PackageManager pm) {
  switch (pm) {
    case PackageManager::Apt:
      return {std::string(kPostgresql)};
    case PackageManager::Dnf:
    case PackageManager::Yum:
      return {"mod_ssl", std::string(kPostgresqlServer)};
    case PackageManager::Zypper:
      return {std::string(kPostgresqlServer)};
    case PackageManager::Unknown:
      throw std::invalid_argument("Unsupported package manager: unknown");
  }
  throw std::logic_error("Invalid package manager");
}

template <typename Predicate>
void RemoveIf(std::vector<std::string>& packages, Predicate predicate) {
  // remove_if moves the kept entries forward in their order and erase cuts off the leftover tail;
  // without erase the list would keep its old length.
  packages.erase(std::remove_if(packages.begin(), packages.end(), predicate), packages.end());
}

// An install command, its progress read from the package manager's own channels.
int RunInstall(StepIo& io, const SetupCommand& command) {
  // A reader remembers the last progress and never goes back within a phase, so each install
  // command gets its own. With a shared one, the PostgreSQL install on apt hosts would hold back
  // the early progress of the main install.
  PackageProgressReader reader(command.tool);
  return io.RunReadingProgress(command, reader);
}

}  // namespace

std::vector<std::string> FixedPackageSet(PackageManager pm) {
  std::vector<std::string> packages = NorvexPackages();
  const std::vector<std::string> own = PackageManagerPackages(pm);
  packages.insert(packages.end(), own.begin(), own.end());
  return packages;
}

std::vector<std::string> PackageSetWithoutPostgresql(PackageManager pm) {
  std::vector<std::string> packages = FixedPackageSet(pm);
  // Both names are tested, so the same filter works for the apt package and for the one used by
  // the other package managers.
  RemoveIf(packages, [](const std::string& name) {
    return name == kPostgresql || name == kPostgresqlServer;
  });
  return packages;
}

// Three system packages count as web UI packages too, so declining the web UI also drops mod_ssl,
// acl and policycoreutils from the set. Otherwise the prefix decides; substr shortens itself for
// names shorter than the prefix.
bool IsWebUiPackage(std::string_view name) {
  if (name == "mod_ssl" || name == "acl" || name == "policycoreutils") return true;
  return name.substr(0, kWebUiPrefix.size()) == kWebUiPrefix;
}

bool IsValidExtraPackageName(std::string_view name) {
  // The empty case has to be settled first, because front() below needs at least one character.
  if (name.empty() || name.size() > kMaxSimpleNameLength) return false;
  if (!IsAsciiLetterOrDigit(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return IsAsciiLetterOrDigit(c) || c == '.' || c == '_' || c == '-' || c == '+';
  });
}

namespace {

constexpr std::size_t kMinDebianPackageNameLength = 2;

bool IsLowercaseLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Letters must be lowercase and "_" is refused, unlike in IsValidExtraPackageName. A trailing "-"
// still passes here; IsValidExtraPackageNameFor refuses it.
bool IsDebianPackageName(std::string_view name) {
  if (name.size() < kMinDebianPackageNameLength || name.size() > kMaxSimpleNameLength) {
    return false;
  }
  if (!IsLowercaseLetterOrDigit(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return IsLowercaseLetterOrDigit(c) || c == '+' || c == '-' || c == '.';
  });
}

std::string PrintableName(std::string_view name) {
  std::string shown;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    shown += (byte < 0x20 || byte >= 0x7f) ? '?' : c;
  }
  return shown;
}

}  // namespace

bool IsValidExtraPackageNameFor(PackageManager pm, std::string_view name) {
  if (pm != PackageManager::Apt) return IsValidExtraPackageName(name);
  // back() needs a name that is not empty, which the check before it guarantees.
  return IsDebianPackageName(name) && name.back() != '-';
}

std::string InvalidExtraPackageNameMessage(PackageManager pm, std::string_view name) {
  const std::string rule =
      pm == PackageManager::Apt
          ? "on apt hosts a package name has 2 to 64 characters (lowercase letters, digits, "
            "\"+\", \"-\" and \".\"), begins with a letter or digit and does not end in \"-\""
          : "a package name has 1 to 64 characters (letters, digits, \".\", \"_\", \"-\" and "
            "\"+\") and begins with a letter or digit";
  return "Invalid extra package name \"" + PrintableName(name) + "\": " + rule + ".";
}

std::string ExactPackageArgument(PackageManager pm, const std::string& name) {
  if (pm != PackageManager::Apt || name.find_first_of(".+") == std::string::npos) return name;
  std::string expression = "^";
  // Escapes the two characters that have a meaning in the expression: "g++" becomes "^g\+\+$",
  // while "mtx" has already been returned unchanged.
  for (char c : name) {
    if (c == '.' || c == '+') expression += '\\';
    expression += c;
  }
  return expression + "$";
}

void RemovePackage(std::vector<std::string>& packages, std::string_view name) {
  RemoveIf(packages, [name](const std::string& entry) { return entry == name; });
}

void RemoveWebUiPackages(std::vector<std::string>& packages) {
  RemoveIf(packages, [](const std::string& entry) { return IsWebUiPackage(entry); });
}

SetupCommand InstallCommand(PackageManager pm, const std::vector<std::string>& packages) {
  // An empty list means the whole fixed set, not nothing. A caller that trims a list must
  // therefore not let it become empty if it wants no packages installed.
  return PackageInstallCommand(pm, packages.empty() ? FixedPackageSet(pm) : packages);
}

int RunPackageInstallation(StepIo& io, const OsInfo& os, PackageInstallChoices& choices,
                           const PackageInstallLines& lines) {
  const PackageManager pm = os.package_manager;
  // Checked first, so that an unsupported host is reported before any command has changed it.
  if (!IsKnownPackageManager(pm)) {
    throw std::runtime_error(
        "No supported package manager (apt, dnf, yum or zypper) was found. Norvex cannot be "
        "installed on this system.");
  }

  std::vector<std::string> packages;
  if (pm == PackageManager::Apt) {
    // apt hosts install and start PostgreSQL on its own, ahead of the Norvex packages.
    io.Say("Installing PostgreSQL package.");
    if (int status = RunInstall(io, InstallCommand(pm, {std::string(kPostgresql)})); status != 0) {
      return status;
    }
    if (int status = io.Run(EnableAndStartCommand({std::string(kPostgresqlUnit)})); status != 0) {
      return status;
    }
    // The service command can succeed although no server is running, so an actual query decides
    // whether to go on.
    if (int status = CheckPostgresqlAnswers(io); status != 0) return status;
    packages = PackageSetWithoutPostgresql(pm);
  } else {
    packages = FixedPackageSet(pm);
  }

  // Has to run before the list is trimmed, because it may change choices.tape.tape_support, which
  // the next line reads. Whatever status it fails with, the caller gets 1.
  if (PrepareTapeSupport(io, os, choices.tape) != 0) return 1;
  if (!choices.tape.tape_support) RemovePackage(packages, kTapePackage);
  if (!choices.install_webui) RemoveWebUiPackages(packages);
  // Added after the trimming, so a package asked for by name stays: "acl" as an extra is installed
  // even when the web UI is declined.
  for (const std::string& name : choices.extra_packages) {
    packages.push_back(ExactPackageArgument(pm, name));
  }

  if (!lines.before_install.empty()) io.Say(lines.before_install);
  const int status = RunInstall(io, InstallCommand(pm, packages));
  // The warning comes in addition to the status, which is returned in either case.
  if (status != 0 && !lines.install_failed.empty()) io.Warn(lines.install_failed);
  return status;
}

}  // namespace norvex
