#pragma once
// Redaction of secrets from every line the program shows.

#include <string>
#include <vector>

namespace norvex {

inline constexpr const char kRedactedMarker[] = "[redacted]";

// The spellings of secret that are redacted: itself, and as the program escapes it in a
// curl configuration and in JSON (each only where it differs).
std::vector<std::string> SecretSpellings(const std::string& secret);

// Every spelling of every non-empty secret.
std::vector<std::string> SpellingsOfAll(const std::vector<std::string>& secrets);

// text with every byte that belongs to an occurrence of a spelling of any secret replaced:
// each stretch of overlapping occurrences becomes one kRedactedMarker, so that neither the
// order of the secrets nor one secret inside another (a login that begins the password)
// leaves a piece of one shown. Empty secrets are ignored.
std::string RedactSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace norvex
