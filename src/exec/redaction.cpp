#include "exec/redaction.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "exec/escaping.h"

namespace norvex {
namespace {

using Range = std::pair<std::size_t, std::size_t>;  // [first, last)

void AddSpelling(std::vector<std::string>& spellings, std::string spelling) {
  if (std::find(spellings.begin(), spellings.end(), spelling) == spellings.end()) {
    spellings.push_back(std::move(spelling));
  }
}

// Every occurrence, also overlapping ones ("aa" twice in "aaa").
void AddOccurrences(std::string_view text, std::string_view spelling, std::vector<Range>& ranges) {
  for (std::size_t at = text.find(spelling); at != std::string_view::npos;
       at = text.find(spelling, at + 1)) {
    ranges.emplace_back(at, at + spelling.size());
  }
}

// Printable ASCII that neither escaping changes: such a secret has one spelling only. Every
// line shown is redacted, so the escapers (JSON's goes through Jansson) run only for a
// secret that needs them.
bool SpelledAlikeEverywhere(std::string_view secret) {
  return std::all_of(secret.begin(), secret.end(), [](char c) {
    return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\' && c != '/';
  });
}

}  // namespace

std::vector<std::string> SecretSpellings(const std::string& secret) {
  std::vector<std::string> spellings{secret};
  if (SpelledAlikeEverywhere(secret)) return spellings;
  AddSpelling(spellings, CurlConfigEscaped(secret));
  if (std::optional<std::string> json = JsonStringEscaped(secret)) {
    AddSpelling(spellings, std::move(*json));
  }
  return spellings;
}

std::vector<std::string> SpellingsOfAll(const std::vector<std::string>& secrets) {
  std::vector<std::string> all;
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::string& spelling : SecretSpellings(secret)) AddSpelling(all, std::move(spelling));
  }
  return all;
}

std::string RedactSecrets(std::string text, const std::vector<std::string>& secrets) {
  std::vector<Range> ranges;
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (const std::string& spelling : SecretSpellings(secret)) {
      AddOccurrences(text, spelling, ranges);
    }
  }
  if (ranges.empty()) return text;
  std::sort(ranges.begin(), ranges.end());
  std::string redacted;
  redacted.reserve(text.size());
  std::size_t shown = 0;  // text before this was copied or redacted
  for (std::size_t i = 0; i < ranges.size();) {
    std::size_t last = ranges[i].second;
    std::size_t next = i + 1;
    while (next < ranges.size() && ranges[next].first < last) {
      last = std::max(last, ranges[next].second);
      ++next;
    }
    redacted.append(text, shown, ranges[i].first - shown);
    redacted += kRedactedMarker;
    shown = last;
    i = next;
  }
  redacted.append(text, shown, std::string::npos);
  return redacted;
}

}  // namespace norvex
