#include "base/secret.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error_text.h"

namespace norvex {
namespace {

// Fills the buffer completely from getrandom (blocking until the pool is ready).
void FillRandom(unsigned char* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = getrandom(buffer + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom() failed: " + ErrorText(errno));
    }
    if (got == 0) throw std::runtime_error("getrandom() returned no data");
    filled += static_cast<std::size_t>(got);
  }
}

// The bytes below the largest multiple of the alphabet size; the others are drawn again, so
// that every character is equally likely.
constexpr unsigned kAcceptedByteLimit = 256 - 256 % kSecretAlphabet.size();

}  // namespace

std::string GenerateSecret(std::size_t length) {
  if (length == 0 || length > kMaxSecretLength) {
    throw std::invalid_argument("Invalid setup secret length");
  }
  std::string secret;
  secret.reserve(length);
  std::vector<unsigned char> buffer(length);
  while (secret.size() < length) {
    const std::size_t wanted = length - secret.size();
    FillRandom(buffer.data(), wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
      const unsigned char byte = buffer[i];
      if (byte < kAcceptedByteLimit) secret += kSecretAlphabet[byte % kSecretAlphabet.size()];
    }
  }
  return secret;
}

}  // namespace norvex
