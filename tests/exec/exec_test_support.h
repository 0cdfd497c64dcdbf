/*
 * Gives the exec tests a way to spot leaked descriptors and children, and objects that undo their
 * own changes to the file system and the environment. Command output goes through the callback
 * from CollectInto into a vector of Line, which TextsOf then filters by stream. The two
 * scope-bound classes cannot be copied, so each change is undone once.
 */
#pragma once
// Small helpers shared by the exec tests: a private temp dir, descriptor and child
// accounting, and collecting output lines.

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exec/process_runner.h"

namespace norvex::testing {

// The walk itself opens /proc/self/fd, so the total includes that descriptor; compare two results
// rather than reading one as exact.
inline std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// True when the test process has no child left, reaped or not.
inline bool NoChildLeft() {
  int status = 0;
  // With WNOHANG the call gives 0 for a child still running and a pid for one that has ended,
  // which it also reaps; only -1 with ECHILD means none.
  return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "norvex-exec-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

  std::filesystem::path WriteFile(const std::string& name, const std::string& content,
                                  mode_t mode) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the content is written before
    // the mode changes.
    std::ofstream(file) << content;
    ::chmod(file.c_str(), mode);
    return file;
  }

 private:
  std::filesystem::path path_;
};

// Sets or unsets an environment variable for the scope of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied at once, since a later setenv may invalidate the pointer; for an unset variable old_
    // stays empty, and the destructor unsets it again.
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    Apply(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { Apply(old_); }

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

struct Line {
  std::string text;
  std::string stream;
  bool operator==(const Line&) const = default;
};

inline void PrintTo(const Line& line, std::ostream* os) {
  *os << line.stream << ":\"" << line.text << "\"";
}

// The callback holds a reference, so lines must outlive it.
inline OutputCallback CollectInto(std::vector<Line>& lines) {
  return [&lines](std::string_view text, std::string_view stream) {
    lines.push_back(Line{std::string(text), std::string(stream)});
  };
}

inline std::vector<std::string> TextsOf(const std::vector<Line>& lines, std::string_view stream) {
  std::vector<std::string> texts;
  for (const Line& line : lines) {
    if (line.stream == stream) {
      texts.push_back(line.text);
    }
  }
  return texts;
}

}  // namespace norvex::testing
