/*
 * Picks the URL and reason out of one line of apt output, and the host out of a URL. The functions
 * search views of the caller's text and copy just the parts they return, so a result outlives the
 * line. Text of another form gives an empty result, not an exception.
 */
#include "setup/apt_fetch_failures.h"

#include <array>

namespace norvex {
namespace {

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  // Blank text has no first character to keep, and the length below would otherwise be worked out
  // from npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::optional<AptFetchFailure> ParseAptFetchFailure(std::string_view line) {
  static constexpr std::array<std::string_view, 2> kPrefixes{"W: Failed to fetch ",
                                                             "E: Failed to fetch "};
  for (std::string_view prefix : kPrefixes) {
    if (!line.starts_with(prefix)) continue;
    const std::string_view rest = line.substr(prefix.size());
    const std::size_t url_end = rest.find_first_of(" \t");
    AptFetchFailure failure;
    failure.url = std::string(rest.substr(0, url_end));
    if (failure.url.empty()) return std::nullopt;
    if (url_end != std::string_view::npos) failure.reason = std::string(Trim(rest.substr(url_end)));
    return failure;
  }
  return std::nullopt;
}

std::string UrlHost(std::string_view url) {
  std::size_t start = 0;
  if (url.starts_with("https://")) {
    start = 8;
  } else if (url.starts_with("http://")) {
    start = 7;
  } else {
    return "";
  }
  const std::string_view rest = url.substr(start);
  // Without a port or path the search gives npos, and substr then keeps the whole rest.
  return std::string(rest.substr(0, rest.find_first_of(":/")));
}

}  // namespace norvex
