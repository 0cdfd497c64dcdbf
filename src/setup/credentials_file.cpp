/*
 * Reads the login and password in a fixed order: open, check, read, split. The checks and the read
 * share one descriptor, so they concern the same file even if the path is replaced meanwhile. Each
 * failure is thrown as an exception, and UniqueFd closes the file on every way out.
 */
#include "setup/credentials_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <string_view>

#include "base/error_text.h"
#include "base/read_chunk.h"
#include "base/unique_fd.h"

namespace norvex {
namespace {

std::runtime_error Refusal(const std::filesystem::path& path, std::string_view rule) {
  return std::runtime_error("Refusing the subscription credentials file " + path.string() +
                            ": " + std::string(rule));
}

UniqueFd OpenWithoutLinks(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe;
  // CheckOwnerAndMode then refuses it as not regular. O_NOFOLLOW concerns the last path component
  // only, and a link there fails with ELOOP.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.Valid()) return fd;
  const int error = errno;
  if (error == ELOOP) throw Refusal(path, "it must not be a symbolic link.");
  throw std::runtime_error("Cannot open the subscription credentials file " + path.string() +
                           ": " + ErrorText(error));
}

void CheckOwnerAndMode(int fd, const std::filesystem::path& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    throw std::runtime_error("Cannot inspect the subscription credentials file " +
                             path.string() + ": " + ErrorText(errno));
  }
  if (!S_ISREG(info.st_mode)) throw Refusal(path, "it must be a regular file.");
  if (info.st_uid != 0) throw Refusal(path, "it must be owned by root.");
  // Mode 0640 leaves 0040 under this mask and is refused; 0600 and 0400 leave nothing and pass.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    throw Refusal(path, "its group and others must have no access (chmod 0600).");
  }
}

std::string ReadAll(int fd, const std::filesystem::path& path) {
  std::string text;
  std::array<char, kReadChunkSize> chunk{};
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    // A signal arrived before any data was read, so the read is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      throw std::runtime_error("Cannot read the subscription credentials file " + path.string() +
                               ": " + ErrorText(errno));
    }
    if (got == 0) return text;
    text.append(chunk.data(), static_cast<std::size_t>(got));
    // Checked after each chunk, so a huge file is given up early instead of being held in memory.
    // Exactly 4096 bytes still pass.
    if (text.size() > kMaxCredentialsFileSize) {
      throw Refusal(path, "it must hold two lines, the login and then the password.");
    }
  }
}

}  // namespace

SubscriptionCredentials ReadSubscriptionCredentials(const std::filesystem::path& path) {
  const UniqueFd fd = OpenWithoutLinks(path);
  CheckOwnerAndMode(fd.Get(), path);
  std::string text = ReadAll(fd.Get(), path);
  // Only one final newline is dropped. "a\nb\n" gives a and b, but "a\nb\n\n" leaves a newline in
  // the password and is refused below.
  if (text.ends_with('\n')) text.pop_back();
  const std::size_t split = text.find('\n');
  SubscriptionCredentials credentials;
  if (split != std::string::npos) {
    credentials.login = text.substr(0, split);
    credentials.password = text.substr(split + 1);
  }
  // Without any newline both fields are still empty, so a one-line file is refused here too.
  if (credentials.login.empty() || credentials.password.empty() ||
      credentials.password.find('\n') != std::string::npos) {
    throw Refusal(path, "it must hold two lines, the login and then the password.");
  }
  return credentials;
}

}  // namespace norvex
