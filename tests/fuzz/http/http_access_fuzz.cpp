// The upgrade and token checks against plain reference versions of their rules.
// Input: three fields separated by NUL bytes — token, query, header value — and the
// last two are also used as Origin and Host.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_socket_pair.h"
#include "http/http_request.h"
#include "http/request_access.h"
#include "http/ws_handshake.h"

namespace {

using norvex::fuzz::Require;

std::vector<std::string_view> Fields(std::string_view input, std::size_t count) {
  std::vector<std::string_view> fields;
  while (fields.size() + 1 < count) {
    std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    fields.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  fields.push_back(input);
  while (fields.size() < count) fields.push_back({});
  return fields;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ReferenceDecode(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 &&
        HexValue(value[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2])));
      i += 2;
    } else {
      out.push_back(value[i] == '+' ? ' ' : value[i]);
    }
  }
  return out;
}

bool ReferenceTokenCheck(std::string_view query, std::string_view token) {
  std::size_t start = 0;
  while (start <= query.size() && !query.empty()) {
    std::size_t amp = query.find('&', start);
    std::string_view piece =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (piece.substr(0, 6) == "token=" && ReferenceDecode(piece.substr(6)) == token) return true;
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return false;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ReferenceListsUpgrade(std::string_view value) {
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = value.find(',', start);
    std::string_view element = value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::size_t first = element.find_first_not_of(" \t");
    std::size_t last = element.find_last_not_of(" \t");
    std::string_view trimmed =
        first == std::string_view::npos ? std::string_view() : element.substr(first, last - first + 1);
    if (Lower(trimmed) == "upgrade") return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> fields = Fields(input, 3);
  std::string_view token = fields[0], query = fields[1], value = fields[2];

  Require(norvex::DecodeQueryValue(query) == ReferenceDecode(query));
  Require(norvex::QueryCarriesToken(query, token) == ReferenceTokenCheck(query, token));
  // Whatever the token, its own percent-encoded form is accepted as a later piece.
  std::string encoded = "token=x&token=";
  for (unsigned char c : token) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    encoded += '%';
    encoded += kHex[c >> 4];
    encoded += kHex[c & 15];
  }
  Require(norvex::QueryCarriesToken(encoded, token));

  bool origin_ok = !value.empty() && query == "http://" + std::string(value);
  Require(norvex::OriginMatchesHost(query, value) == origin_ok);

  Require(norvex::ConnectionListsUpgrade(value) == ReferenceListsUpgrade(value));
  Require(norvex::EqualsIgnoreCase(query, value) == (Lower(query) == Lower(value)));
  return 0;
}
