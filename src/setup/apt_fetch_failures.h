#pragma once
// apt-get update only warns about an index it could not fetch ("W: Failed to fetch <URL>
// <reason>") and still succeeds; the packages of that repository are then missing. The
// warning's URL and reason, read from one output line.

#include <optional>
#include <string>
#include <string_view>

namespace norvex {

struct AptFetchFailure {
  std::string url;
  std::string reason;
};

// "W: Failed to fetch <url>  <reason>" or the same with "E: ": its URL and reason (the text
// after the URL, trimmed; may be empty). Nothing for any other line.
std::optional<AptFetchFailure> ParseAptFetchFailure(std::string_view line);

// The host part of an https or http URL ("download.norvex.org" of
// "https://download.norvex.org:8443/current"); "" when the text is no such URL.
std::string UrlHost(std::string_view url);

}  // namespace norvex
