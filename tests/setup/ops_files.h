/*
 * Reads and writes whole files as unchanged bytes and looks up permission bits.
 */
#pragma once
// Small file helpers of the setup operation tests.

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace norvex::testing {

// A file that cannot be opened reads as an empty string.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// lstat describes a symbolic link itself, not its target. The mask drops the file type, so 0100640
// gives 0640.
inline mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category());
  return info.st_mode & 07777;
}

}  // namespace norvex::testing
