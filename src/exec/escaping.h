#pragma once
// The escaped spellings of text that the program itself writes: in a curl configuration
// file's quoted value, and in a JSON string. The writers of that text and the redaction of
// secrets use the same functions, so that a secret is recognised in every spelling shown.

#include <jansson.h>

#include <optional>
#include <string>
#include <string_view>

namespace norvex {

// How every JSON text of the program is rendered (json_dumps flags).
// Numbers with a fraction (step times, to one decimal) are written with at most 12
// significant digits, so that 93.4 reads "93.4".
inline constexpr std::size_t kJsonRenderFlags = JSON_COMPACT | JSON_REAL_PRECISION(12);

// text with a backslash before every backslash and double quote, as inside a double-quoted
// value of a curl configuration file.
std::string CurlConfigEscaped(std::string_view text);

// text as it appears between the quotes of a JSON string rendered with kJsonRenderFlags,
// or nothing when text is not UTF-8 (such a text is never rendered).
std::optional<std::string> JsonStringEscaped(std::string_view text);

}  // namespace norvex
