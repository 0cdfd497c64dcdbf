#include "http/request_access.h"

#include <openssl/crypto.h>

namespace norvex {
namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Equal length and bytes; for equal lengths the time does not depend on where they differ.
bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string DecodeQueryValue(std::string_view value) {
  std::string decoded;
  decoded.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '%' && i + 2 < value.size()) {
      int high = HexDigitValue(value[i + 1]);
      int low = HexDigitValue(value[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(c == '+' ? ' ' : c);
  }
  return decoded;
}

bool QueryCarriesToken(std::string_view query, std::string_view token) {
  constexpr std::string_view kPrefix = "token=";
  bool found = false;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (piece.starts_with(kPrefix) && SameBytes(DecodeQueryValue(piece.substr(kPrefix.size())), token)) {
      found = true;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return found;
}

bool OriginMatchesHost(std::string_view origin, std::string_view host) {
  constexpr std::string_view kScheme = "http://";
  return !host.empty() && origin.size() >= kScheme.size() && origin.starts_with(kScheme) &&
         origin.size() == host.size() + kScheme.size() && origin.substr(kScheme.size()) == host;
}

}  // namespace norvex
