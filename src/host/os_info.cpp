#include "host/os_info.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace norvex {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (true) {
    pos = text.find_first_not_of(kWhiteSpace, pos);
    if (pos == std::string_view::npos) break;
    std::size_t end = text.find_first_of(kWhiteSpace, pos);
    if (end == std::string_view::npos) end = text.size();
    words.emplace_back(text.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

void ApplyOsReleaseLine(std::string_view line, OsInfo& info) {
  line = TrimSpace(line);
  if (line.empty() || line.front() == '#') return;
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  const std::string key = ParseOsReleaseValue(line.substr(0, eq));
  std::string value = ParseOsReleaseValue(line.substr(eq + 1));
  if (key == "ID") {
    info.id = std::move(value);
  } else if (key == "ID_LIKE") {
    info.id_like = SplitWords(value);
  } else if (key == "VERSION_ID") {
    info.version_id = std::move(value);
  } else if (key == "VERSION_CODENAME") {
    info.version_codename = std::move(value);
  } else if (key == "UBUNTU_CODENAME") {
    info.ubuntu_codename = std::move(value);
  } else if (key == "DEBIAN_CODENAME") {
    info.debian_codename = std::move(value);
  } else if (key == "PRETTY_NAME") {
    info.pretty_name = std::move(value);
  }
}

bool IsDoubleQuoteEscapable(char c) { return c == '"' || c == '\\' || c == '$' || c == '`'; }

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

std::string ParseOsReleaseValue(std::string_view text) {
  text = TrimSpace(text);
  bool double_quoted = false;
  if (text.size() >= 2) {
    if (text.front() == '"' && text.back() == '"') {
      text = text.substr(1, text.size() - 2);
      double_quoted = true;
    } else if (text.front() == '\'' && text.back() == '\'') {
      return std::string(text.substr(1, text.size() - 2));
    }
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out.push_back(c);
      continue;
    }
    const char next = text[i + 1];
    if (!double_quoted || IsDoubleQuoteEscapable(next)) {
      out.push_back(next);
      ++i;
    } else {
      out.push_back(c);  // the next character is copied normally on the next round
    }
  }
  return out;
}

OsInfo ParseOsRelease(std::string_view text) {
  OsInfo info;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ApplyOsReleaseLine(text.substr(start, end - start), info);
    start = end + 1;
  }
  return info;
}

OsInfo ReadOsInfo() {
  OsInfo info;
  std::ifstream file(kOsReleasePath, std::ios::binary);
  if (file) {
    std::ostringstream content;
    content << file.rdbuf();
    info = ParseOsRelease(content.str());
  }
  struct utsname names {};
  if (uname(&names) == 0) info.architecture = names.machine;
  const PackageManagerDetection detection = DetectPackageManager(info.id, info.id_like);
  info.package_manager = detection.package_manager;
  info.package_manager_ambiguous = detection.ambiguous;
  return info;
}

}  // namespace norvex
