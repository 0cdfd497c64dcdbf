#pragma once
// Private temporary files for scripts a setup step writes and then runs.

#include <filesystem>
#include <string>

namespace norvex {

struct PrivateScript {
  std::filesystem::path file;       // <directory>/script-XXXXXX, mode 0600, empty
  std::filesystem::path directory;  // /tmp/<prefix>-XXXXXX, mode 0700
};

// Throws std::invalid_argument for a bad prefix and std::runtime_error when /tmp is not a
// root-owned sticky directory or a creation step fails; nothing is left behind then.
PrivateScript CreatePrivateScript(const std::string& prefix);

}  // namespace norvex
