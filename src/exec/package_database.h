#pragma once
// Whether dpkg's package database was left unfinished (a package unpacked but not
// configured, a journal not yet merged): what "dpkg --audit" lists and "dpkg --configure
// -a" repairs. Read from dpkg's own files, so that it can be asked after a signal, when no
// command starts any more.

#include <string>
#include <string_view>
#include <vector>

namespace norvex {

inline constexpr const char* kDpkgStatusPath = "/var/lib/dpkg/status";
inline constexpr const char* kDpkgUpdatesPath = "/var/lib/dpkg/updates";

// The packages of a dpkg status file whose state is not final: half-installed, unpacked,
// half-configured, triggers-awaited or triggers-pending, or flagged reinst-required.
std::vector<std::string> UnfinishedDpkgPackages(std::string_view status_text);

// An unfinished package in the status file, or an entry in the updates directory (dpkg's
// journal). A status file that cannot be read counts as finished: nothing says otherwise.
bool DpkgDatabaseUnfinished(const std::string& status_path = kDpkgStatusPath,
                            const std::string& updates_dir = kDpkgUpdatesPath);

}  // namespace norvex
