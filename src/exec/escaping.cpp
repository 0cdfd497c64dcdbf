/*
 * Adds the curl escapes by hand and leaves the JSON ones to jansson.
 */
#include "exec/escaping.h"

#include <cstdlib>
#include <memory>

namespace norvex {

std::string CurlConfigEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::optional<std::string> JsonStringEscaped(std::string_view text) {
  const std::unique_ptr<json_t, decltype(&json_decref)> value(
      json_stringn(text.data(), text.size()), &json_decref);
  if (!value) return std::nullopt;
  // Without JSON_ENCODE_ANY, json_dumps refuses a bare string, which is neither array nor object.
  const std::unique_ptr<char, decltype(&std::free)> rendered(
      json_dumps(value.get(), kJsonRenderFlags | JSON_ENCODE_ANY), &std::free);
  if (!rendered) return std::nullopt;
  const std::string_view quoted(rendered.get());
  // Drops the enclosing quotes: a"b is rendered as "a\"b", six characters, and the middle four are
  // returned.
  return std::string(quoted.substr(1, quoted.size() - 2));
}

}  // namespace norvex
