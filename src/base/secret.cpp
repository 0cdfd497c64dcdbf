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

}  // namespace

std::string GenerateSecret(std::size_t length) {
  if (length == 0 || length > kMaxSecretLength) {
    throw std::invalid_argument("Invalid setup secret length");
  }
  std::vector<unsigned char> buffer(length);
  FillRandom(buffer.data(), length);
  // Plain modulo: 256 is not a multiple of 62, so the first eight alphabet characters are
  // slightly more likely (5/256 against 4/256); a 32-character secret still carries about
  // 190 bits.
  std::string secret;
  secret.reserve(length);
  for (const unsigned char byte : buffer) {
    secret += kSecretAlphabet[byte % kSecretAlphabet.size()];
  }
  return secret;
}

}  // namespace norvex
