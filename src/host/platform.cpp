#include "host/platform.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

namespace norvex {
namespace {

struct PrefixRow {
  std::vector<std::string_view> ids;
  std::string_view prefix;
};

const std::vector<PrefixRow>& PrefixRows() {
  static const std::vector<PrefixRow> rows = {
      {{"almalinux", "centos", "ol", "openela", "oracle", "rhel", "rocky"}, "EL_"},
      {{"fedora"}, "Fedora_"},
      {{"sles", "suse", "opensuse", "opensuse-leap", "opensuse-tumbleweed"}, "SUSE_"},
      {{"ubuntu"}, "xUbuntu_"},
      {{"debian"}, "Debian_"},
  };
  return rows;
}

const std::set<std::string, std::less<>>& SupportedIds() {
  static const std::set<std::string, std::less<>> ids = {
      "almalinux", "centos", "debian", "fedora", "ol",     "openela",
      "oracle",    "rhel",   "rocky",  "sles",   "ubuntu", "opensuse-leap",
  };
  return ids;
}

// The known repository paths of the base releases a derivative may name by codename.
std::string BaseReleasePath(std::string_view codename) {
  static const std::vector<std::pair<std::string_view, std::string_view>> releases = {
      {"jammy", "xUbuntu_22.04"}, {"noble", "xUbuntu_24.04"}, {"bullseye", "Debian_11"},
      {"bookworm", "Debian_12"},  {"trixie", "Debian_13"},
  };
  for (const auto& [name, path] : releases) {
    if (name == codename) return std::string(path);
  }
  return {};
}

// A derivative's own version has no repository (Linux Mint 21.3): the path of the base
// release its os-release names, if that is of the family.
std::string DerivativeBasePath(const OsInfo& os, const std::string& prefix) {
  for (const std::string* codename : {&os.ubuntu_codename, &os.debian_codename,
                                      &os.version_codename}) {
    const std::string path = BaseReleasePath(*codename);
    if (!path.empty() && path.starts_with(prefix)) return path;
  }
  return {};
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool IsEnterpriseLinuxFamily(std::string_view id) { return RepositoryPrefix(id) == "EL_"; }

std::string RepositoryPrefix(std::string_view id) {
  for (const PrefixRow& row : PrefixRows()) {
    if (std::find(row.ids.begin(), row.ids.end(), id) != row.ids.end()) {
      return std::string(row.prefix);
    }
  }
  return {};
}

std::string MajorVersion(std::string_view version) {
  return std::string(version.substr(0, version.find('.')));
}

std::string RepositoryOsPath(std::string_view id, std::string_view version) {
  if (IsEnterpriseLinuxFamily(id)) return "EL_" + MajorVersion(version);
  if (id == "opensuse-tumbleweed") {
    throw std::invalid_argument("openSUSE Tumbleweed requires a manual repository choice");
  }
  if (id == "opensuse-leap" || id == "sles") return "SUSE_" + MajorVersion(version);
  if (id == "ubuntu") return "xUbuntu_" + std::string(version);
  std::string path(id);
  if (!path.empty()) path[0] = AsciiUpper(path[0]);
  return path + "_" + std::string(version);
}

// A recognised distribution whose version is missing (Debian testing) or leads to no usable
// directory name gets the manual choice, as an unknown one does.
bool IsSupportedPlatform(const OsInfo& os, PackageManager pm) {
  if (!SupportedIds().contains(os.id) || !IsKnownPackageManager(pm)) return false;
  return !os.version_id.empty() && IsValidRepositoryOsPath(RepositoryOsPath(os.id, os.version_id));
}

bool IsRecognisedWithoutVersion(const OsInfo& os) {
  return SupportedIds().contains(os.id) && os.version_id.empty();
}

std::string MissingVersionText(const OsInfo& os) {
  const std::string& name = os.pretty_name.empty() ? os.id : os.pretty_name;
  return name + " was recognised (ID=" + os.id +
         "), but /etc/os-release has no VERSION_ID (as on a testing or unstable release), so "
         "its Norvex repository cannot be chosen automatically.";
}

const std::vector<std::string>& KnownRepositoryOsPaths() {
  static const std::vector<std::string> paths = {
      "EL_10",         "EL_9",          "EL_8",          "Debian_13",     "Debian_12",
      "Debian_11",     "xUbuntu_26.04", "xUbuntu_24.04", "xUbuntu_22.04", "Fedora_44",
      "Fedora_43",     "SUSE_16",       "SUSE_15",
  };
  return paths;
}

std::vector<std::string> SuggestedRepositoryOsPaths(const OsInfo& os) {
  std::string prefix = RepositoryPrefix(os.id);
  for (std::size_t i = 0; prefix.empty() && i < os.id_like.size(); ++i) {
    prefix = RepositoryPrefix(os.id_like[i]);
  }
  if (prefix.empty()) return {};

  const std::string version = prefix == "xUbuntu_" ? os.version_id : MajorVersion(os.version_id);
  const std::vector<std::string>& known = KnownRepositoryOsPaths();
  std::string exact = prefix + version;
  if (std::find(known.begin(), known.end(), exact) == known.end()) {
    exact = DerivativeBasePath(os, prefix);
  }

  std::vector<std::string> result;
  if (std::find(known.begin(), known.end(), exact) != known.end()) result.push_back(exact);
  for (const std::string& path : known) {
    if (path.starts_with(prefix) && std::find(result.begin(), result.end(), path) == result.end()) {
      result.push_back(path);
    }
  }
  return result;
}

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsSimpleName(std::string_view text) {
  if (text.empty() || text.size() > kMaxSimpleNameLength) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return IsAsciiLetterOrDigit(c) || c == '.' || c == '_' || c == '-';
  });
}

bool IsValidRepositoryOsPath(std::string_view text) {
  return IsSimpleName(text) && text.find("..") == std::string_view::npos &&
         IsAsciiLetterOrDigit(text.front()) && IsAsciiLetterOrDigit(text.back());
}

}  // namespace norvex
