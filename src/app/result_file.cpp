/*
 * Replaces a file in one step: the text goes to a temporary file in the target's directory, is
 * flushed, and is renamed over the target. The constructor tries out only the creation of such a
 * file, so that an unwritable directory is noticed early. Errors name the target, not the
 * temporary file.
 */
#include "app/result_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>

#include "base/error_text.h"
#include "base/unique_fd.h"

namespace norvex {
namespace {

std::runtime_error WriteError(const std::filesystem::path& path, int error) {
  return std::runtime_error("cannot write the result file " + path.string() + ": " +
                            ErrorText(error));
}

// A new file of mode 0600 beside path; its name is written to name.
UniqueFd MakeTemporaryBeside(const std::filesystem::path& path, std::string& name) {
  // A bare "result.json" has no parent, so "." stands in and the template becomes
  // "./.result.json.XXXXXX". Staying in one directory keeps the rename within one file system.
  const std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
  name = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd.Valid()) throw WriteError(path, errno);
  return fd;
}

void WriteAll(int fd, std::string_view text, const std::filesystem::path& path) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw WriteError(path, errno);
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

ResultFile::ResultFile(std::filesystem::path path) : path_(std::move(path)) {
  std::string name;
  const UniqueFd probe = MakeTemporaryBeside(path_, name);
  ::unlink(name.c_str());
}

void ResultFile::Write(const std::string& text) const {
  std::string name;
  UniqueFd fd = MakeTemporaryBeside(path_, name);
  try {
    WriteAll(fd.Get(), text, path_);
    // Flushed before the rename, so that after a crash the final name does not stand for data that
    // never reached the disk.
    if (::fsync(fd.Get()) != 0) throw WriteError(path_, errno);
    fd.Reset();
    if (::rename(name.c_str(), path_.c_str()) != 0) throw WriteError(path_, errno);
  } catch (...) {
    ::unlink(name.c_str());
    throw;
  }
}

}  // namespace norvex
