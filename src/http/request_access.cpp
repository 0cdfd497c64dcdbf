/*
 * Checks a request's Host, Origin and query token as plain text, keeping no state between calls. A
 * Host value is split into a name and an optional port, and numeric names go through inet_pton, so
 * no DNS lookup takes place. The query is cut at each '&', and a token value is decoded before it
 * is compared.
 */
#include "http/request_access.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>

#include <string>

#include "http/http_request.h"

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

constexpr std::size_t kMaxPortDigits = 5;
constexpr unsigned long kMaxPort = 65535;

// At most five digits keep the value at 99999 or less, so it cannot overflow before the range
// check. "00080" passes as 80; "65536" and an empty string fail.
bool IsPort(std::string_view digits) {
  if (digits.empty() || digits.size() > kMaxPortDigits) return false;
  unsigned long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return value <= kMaxPort;
}

// Nothing, or ":" and a port.
bool IsPortSuffix(std::string_view rest) {
  return rest.empty() || (rest.front() == ':' && IsPort(rest.substr(1)));
}

bool IsLoopbackIpv6(std::string_view text) {
  in6_addr address{};
  // inet_pton needs a terminated string, which a string_view does not promise, hence the copy.
  return ::inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1 &&
         IN6_IS_ADDR_LOOPBACK(&address);
}

bool IsLoopbackIpv4(std::string_view text) {
  in_addr address{};
  return ::inet_pton(AF_INET, std::string(text).c_str(), &address) == 1 &&
         (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

bool IsLoopbackHostName(std::string_view host) {
  if (host.starts_with("[")) {
    std::size_t close = host.find(']');
    // For "[::1]:8080" close is 4, which gives "::1" as the address and ":8080" as the suffix.
    return close != std::string_view::npos && IsLoopbackIpv6(host.substr(1, close - 1)) &&
           IsPortSuffix(host.substr(close + 1));
  }
  std::size_t colon = host.find(':');
  std::string_view name = host.substr(0, colon);
  // An unbracketed "::1" fails here: its first colon is at 0, and ":1" is not a port.
  if (colon != std::string_view::npos && !IsPortSuffix(host.substr(colon))) return false;
  return EqualsIgnoreCase(name, "localhost") || IsLoopbackIpv4(name);
}

std::string DecodeQueryValue(std::string_view value) {
  std::string decoded;
  decoded.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '%' && i + 2 < value.size()) {
      int high = HexDigitValue(value[i + 1]);
      int low = HexDigitValue(value[i + 2]);
      if (high >= 0 && low >= 0) {
        // Decoded bytes are not looked at again, so "%2541" becomes "%41" and not "A".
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
      // The scan goes on after a match; one matching piece is enough, whatever other token pieces
      // say.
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
