#pragma once
// A private temporary directory of stand-in executables that replaces PATH for the
// lifetime of the object.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace norvex::testing {

class StandInPath {
 public:
  StandInPath() {
    std::string pattern = (std::filesystem::temp_directory_path() / "norvex-host-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    if (const char* old = std::getenv("PATH")) saved_path_ = old;
    setenv("PATH", dir_.c_str(), 1);
  }
  ~StandInPath() {
    if (saved_path_) {
      setenv("PATH", saved_path_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  StandInPath(const StandInPath&) = delete;
  StandInPath& operator=(const StandInPath&) = delete;

  // An executable script that does nothing.
  void AddTool(const std::string& name) const { AddFile(name, 0755); }
  // A file of that name that may not be executed.
  void AddPlainFile(const std::string& name) const { AddFile(name, 0644); }

  const std::filesystem::path& dir() const { return dir_; }

 private:
  void AddFile(const std::string& name, mode_t mode) const {
    const std::filesystem::path file = dir_ / name;
    std::ofstream(file) << "#!/bin/sh\nexit 0\n";
    chmod(file.c_str(), mode);
  }

  std::filesystem::path dir_;
  std::optional<std::string> saved_path_;
};

}  // namespace norvex::testing
