#pragma once
// The subscription login and password of an unattended run, read once from a file that
// only root may read: two lines, the login and then the password.

#include <cstddef>
#include <filesystem>
#include <string>

namespace norvex {

// More than a login and a password need.
inline constexpr std::size_t kMaxCredentialsFileSize = 4096;

struct SubscriptionCredentials {
  std::string login;
  std::string password;
};

// Opens path without following a symbolic link and checks the open file: a regular file,
// owned by root, without any access for its group or others, of at most
// kMaxCredentialsFileSize bytes, holding a non-empty login line and a non-empty password
// line (the last newline may be missing) and nothing else. Throws std::runtime_error with
// the rule it breaks; the message never holds the file's contents.
SubscriptionCredentials ReadSubscriptionCredentials(const std::filesystem::path& path);

}  // namespace norvex
