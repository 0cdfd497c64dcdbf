// os-release text: the parser never fails, and a few properties any reading must keep.
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/os_info.h"
#include "require.h"

namespace {

using norvex::fuzz::Require;

bool HasWhiteSpace(std::string_view text) {
  return text.find_first_of(" \t\n\v\f\r") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const norvex::OsInfo info = norvex::ParseOsRelease(text);
  for (const std::string& word : info.id_like) Require(!word.empty() && !HasWhiteSpace(word));
  Require(info.architecture.empty());

  // A later assignment wins, and a comment line changes nothing.
  const norvex::OsInfo overridden =
      norvex::ParseOsRelease(std::string(text) + "\n# comment\nID=\"fuzz\"\n");
  Require(overridden.id == "fuzz");
  Require(overridden.version_id == info.version_id);
  Require(overridden.pretty_name == info.pretty_name);
  Require(overridden.id_like == info.id_like);

  // Carriage returns before the line feeds do not change any value.
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const norvex::OsInfo from_crlf = norvex::ParseOsRelease(crlf);
  if (text.find('\r') == std::string_view::npos) {
    Require(from_crlf.id == info.id && from_crlf.version_id == info.version_id &&
            from_crlf.version_codename == info.version_codename &&
            from_crlf.pretty_name == info.pretty_name && from_crlf.id_like == info.id_like);
  }

  // Single quotes keep their content exactly.
  Require(norvex::ParseOsReleaseValue("'" + std::string(text) + "'") == text);
  // Values never grow.
  Require(norvex::ParseOsReleaseValue(text).size() <= text.size());
  return 0;
}
