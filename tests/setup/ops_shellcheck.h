#pragma once
// shellcheck run over an embedded script.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "setup/ops_files.h"

namespace norvex::testing {

// What shellcheck finds in script for the given dialect ("sh" or "bash"); empty when clean.
// excluded: a comma-separated list of finding codes not to report (empty: none).
inline std::string ShellcheckFindings(std::string_view script, const std::string& dialect,
                                      const std::string& excluded = "") {
  constexpr const char* kShellcheck = "/usr/bin/shellcheck";
  if (::access(kShellcheck, X_OK) != 0) return "shellcheck is not installed";
  std::string file = (std::filesystem::temp_directory_path() / "norvex-ops-script-XXXXXX").string();
  const int fd = ::mkostemp(file.data(), O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "mkostemp");
  ::close(fd);
  WriteFile(file, std::string(script));
  const std::string exclusion = excluded.empty() ? "" : " -e " + excluded;
  const std::string command =
      std::string(kShellcheck) + " -s " + dialect + exclusion + " '" + file + "' 2>&1";
  std::string findings;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) {
      findings.append(buffer, count);
    }
    if (::pclose(pipe) != 0 && findings.empty()) findings = "shellcheck failed";
  }
  std::remove(file.c_str());
  return findings;
}

}  // namespace norvex::testing
