// Reading back the admin configuration to recognise the file this program created.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "base/error_text.h"
#include "base/read_chunk.h"
#include "base/unique_fd.h"
#include "setup/admin_config.h"

namespace norvex {
namespace {


// Takes the error number as an argument because building the context string could change errno;
// callers copy it first.
[[noreturn]] void Fail(const std::string& context, int error) {
  throw std::runtime_error(context + ": " + ErrorText(error));
}

// Reads until end of file and retries when a signal interrupts the call. The size is checked
// before appending, so content never grows past the limit: 65536 bytes are accepted, one more
// throws.
std::string ReadAll(int fd) {
  std::string content;
  std::array<char, kReadChunkSize> chunk{};
  for (;;) {
    const ssize_t count = ::read(fd, chunk.data(), chunk.size());
    if (count < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      Fail("Cannot read the admin configuration", error);
    }
    if (count == 0) return content;
    if (content.size() + static_cast<std::size_t>(count) > kMaxAdminConfigSize) {
      throw std::runtime_error("The admin configuration is unexpectedly large.");
    }
    content.append(chunk.data(), static_cast<std::size_t>(count));
  }
}

}  // namespace

std::optional<AdminConfigSnapshot> ReadAdminConfiguration(const CheckedDirectory& directory,
                                                          const std::string& name) {
  // No symbolic link is followed and a FIFO cannot block the open.
  const UniqueFd fd(::openat(directory.fd(), name.c_str(),
                             O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.Valid()) {
    const int error = errno;
    // Only a missing file counts as absent. A symbolic link makes the open fail with a different
    // error and therefore throws.
    if (error == ENOENT) return std::nullopt;
    Fail("Cannot verify the admin configuration", error);
  }
  struct stat info {};
  // Inspects the open descriptor, not the name, so type, device, inode and content all belong to
  // one file even if the name is replaced meanwhile.
  if (::fstat(fd.Get(), &info) != 0) {
    const int error = errno;
    Fail("Cannot inspect the admin configuration", error);
  }
  if (!S_ISREG(info.st_mode)) {
    throw std::runtime_error("The admin configuration is no longer a regular file.");
  }
  AdminConfigSnapshot snapshot;
  snapshot.content = ReadAll(fd.Get());
  snapshot.device = static_cast<std::uint64_t>(info.st_dev);
  snapshot.inode = static_cast<std::uint64_t>(info.st_ino);
  return snapshot;
}

std::optional<AdminConfigSnapshot> ReadAdminConfiguration(const std::filesystem::path& path,
                                                          const PathTrust& trust) {
  // The temporary directory object lives until the full expression ends, so its descriptor stays
  // open throughout the read.
  return ReadAdminConfiguration(CheckedDirectory(path.parent_path(), trust),
                                path.filename().string());
}

// A missing file never matches, whatever the text.
bool WrittenAsExpected(const std::optional<AdminConfigSnapshot>& snapshot, const std::string& text) {
  return snapshot && snapshot->content == text;
}

void VerifyAdminConfigIs(const std::filesystem::path& path, const PathTrust& trust,
                         const AdminConfigSnapshot& snapshot) {
  // An empty optional differs from any snapshot, so a missing file is refused just like a changed
  // one. Read errors propagate with their own messages.
  if (ReadAdminConfiguration(path, trust) != snapshot) throw std::runtime_error(kAdminConfigChangedRefusal);
}

}  // namespace norvex
