/*
 * Builds the wizard's URL, encoding the token so that none of its characters is taken for URL
 * syntax.
 */
#include "app/setup_url.h"

namespace norvex {
namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Unsigned, because a negative char would give a negative index into kHex. '#' is 0x23, so its
    // halves 2 and 3 give "%23".
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string BuildSetupUrl(const std::string& url_host, int port, std::string_view token) {
  return "http://" + url_host + ":" + std::to_string(port) + "/?token=" + PercentEncode(token);
}

}  // namespace norvex
