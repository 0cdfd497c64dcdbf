#pragma once
// Repository platform mapping: which directory of the Norvex repository (the repository OS
// path, e.g. "EL_9", "Debian_12", "xUbuntu_24.04") fits this host, what to suggest when none
// is derived automatically, and which hand-chosen paths are acceptable. Pure functions; the
// shared tables are built once and are safe to use from any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/os_info.h"
#include "host/package_manager.h"

namespace norvex {

inline constexpr std::size_t kMaxSimpleNameLength = 64;

// almalinux, centos, ol, openela, oracle, rhel, rocky
bool IsEnterpriseLinuxFamily(std::string_view id);

// "EL_", "Fedora_", "SUSE_", "xUbuntu_", "Debian_", or "" for any other identifier.
std::string RepositoryPrefix(std::string_view id);

// The text before the first ".", or the whole text.
std::string MajorVersion(std::string_view version);

// The repository OS path of a supported platform. Throws std::invalid_argument for
// "opensuse-tumbleweed", which has no fixed path.
std::string RepositoryOsPath(std::string_view id, std::string_view version);

// The identifier is one of the supported distributions, pm is apt, dnf, yum or zypper, and
// the version is not empty and gives a valid repository OS path.
bool IsSupportedPlatform(const OsInfo& os, PackageManager pm);

// The 13 known paths, newest first within each family (EL, Debian, Ubuntu, Fedora, SUSE).
const std::vector<std::string>& KnownRepositoryOsPaths();

// The identifier is one of the supported distributions, but /etc/os-release has no
// VERSION_ID (Debian testing and unstable).
bool IsRecognisedWithoutVersion(const OsInfo& os);

// What is missing for such a host: "Debian GNU/Linux trixie/sid was recognised (ID=debian),
// but /etc/os-release has no VERSION_ID (as on a testing or unstable release), so its
// Norvex repository cannot be chosen automatically."
std::string MissingVersionText(const OsInfo& os);

// Known paths of the host's family (from id, else the first id_like entry that has one),
// the exact match of its version first, or else the base release a derivative names
// (UBUNTU_CODENAME, DEBIAN_CODENAME or VERSION_CODENAME of a known base: Linux Mint 21.3's
// jammy gives xUbuntu_22.04). Empty when no family fits.
std::vector<std::string> SuggestedRepositoryOsPaths(const OsInfo& os);

bool IsAsciiLetterOrDigit(char c);

// 1 to 64 ASCII letters, digits, ".", "_" or "-".
bool IsSimpleName(std::string_view text);

// A simple name without "..", beginning and ending with an ASCII letter or digit.
bool IsValidRepositoryOsPath(std::string_view text);

}  // namespace norvex
