/*
 * Searches the directories of $PATH from left to right for a program.
 */
#include "base/path_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace norvex {
namespace {

bool IsExecutableRegularFile(const std::string& path) {
  struct stat info {};
  // Directories usually pass the X_OK test as well, hence the check for a regular file; stat
  // follows links, so a link to a program counts.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && IsExecutable(path);
}

}  // namespace

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::optional<std::string> FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) {
    return std::nullopt;
  }
  std::string_view remaining(path);
  while (!remaining.empty()) {
    const std::size_t colon = remaining.find(':');
    const std::string_view entry = remaining.substr(0, colon);
    // "/usr/bin:/bin" yields "/usr/bin", then "/bin"; with no colon left, the rest becomes empty
    // and the loop ends.
    remaining = colon == std::string_view::npos ? std::string_view() : remaining.substr(colon + 1);
    if (entry.empty()) {
      continue;
    }
    std::string candidate = std::string(entry) + "/" + name;
    if (IsExecutableRegularFile(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace norvex
