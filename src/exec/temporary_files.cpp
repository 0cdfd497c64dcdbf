#include "exec/temporary_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "base/error_text.h"

namespace norvex {
namespace {

constexpr const char* kTemporaryRoot = "/tmp";
constexpr uid_t kRootUid = 0;

bool IsPrefixCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_';
}

void CheckPrefix(const std::string& prefix) {
  if (prefix.empty()) {
    throw std::invalid_argument("Invalid temporary file prefix");
  }
  for (const char c : prefix) {
    if (!IsPrefixCharacter(c)) {
      throw std::invalid_argument("Invalid temporary file prefix");
    }
  }
}

// Files placed in a /tmp that others can rename or replace would not stay private.
void CheckTemporaryRoot() {
  struct stat info {};
  if (::stat(kTemporaryRoot, &info) != 0 || !S_ISDIR(info.st_mode) ||
      (info.st_mode & S_ISVTX) == 0 || info.st_uid != kRootUid) {
    throw std::runtime_error("Temporary files require a root-owned sticky /tmp directory");
  }
}

// mkdtemp and mkstemp fill in the template in place.
std::vector<char> Template(const std::string& text) {
  return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

// Removes the private directory unless the creation completed.
class DirectoryCleanup {
 public:
  explicit DirectoryCleanup(std::string path) : path_(std::move(path)) {}
  DirectoryCleanup(const DirectoryCleanup&) = delete;
  DirectoryCleanup& operator=(const DirectoryCleanup&) = delete;
  ~DirectoryCleanup() {
    if (!path_.empty()) {
      ::rmdir(path_.c_str());
    }
  }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace

PrivateScript CreatePrivateScript(const std::string& prefix) {
  CheckPrefix(prefix);
  CheckTemporaryRoot();

  std::vector<char> directory = Template(std::string(kTemporaryRoot) + "/" + prefix + "-XXXXXX");
  if (::mkdtemp(directory.data()) == nullptr) {
    throw std::runtime_error("Unable to create a private setup directory: " + ErrorText(errno));
  }
  DirectoryCleanup cleanup(directory.data());

  std::vector<char> file = Template(std::string(directory.data()) + "/script-XXXXXX");
  const int fd = ::mkostemp(file.data(), O_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error("Unable to create a private setup file: " + ErrorText(errno));
  }
  if (::close(fd) != 0) {
    const int error_number = errno;
    ::unlink(file.data());
    throw std::runtime_error("Unable to close a private setup file: " + ErrorText(error_number));
  }
  cleanup.Keep();
  return PrivateScript{file.data(), directory.data()};
}

}  // namespace norvex
