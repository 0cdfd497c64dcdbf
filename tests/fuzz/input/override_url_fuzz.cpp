// The override repository URL and the helper rewrite. Input: the URL, a NUL byte, then the
// helper script. The URL check is compared with a plain reading of its rule:
// "https://", a host of letters, digits, dots and hyphens, an optional ":<digits>" port,
// then nothing or "/" followed by path characters (letters, digits and "._~%+/-").
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "require.h"
#include "setup/repository.h"

namespace {

using norvex::fuzz::Require;

constexpr std::string_view kPathExtras = "._~%+/-";

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::size_t SpanOf(std::string_view text, std::size_t pos, bool (*accepts)(char)) {
  while (pos < text.size() && accepts(text[pos])) ++pos;
  return pos;
}

bool ReferenceIsValid(std::string_view url) {
  if (url.size() > norvex::kMaxOverrideUrlLength) return false;
  constexpr std::string_view kScheme = "https://";
  if (url.substr(0, kScheme.size()) != kScheme) return false;
  std::size_t pos = kScheme.size();
  const std::size_t host_end =
      SpanOf(url, pos, [](char c) { return IsAsciiAlnum(c) || c == '.' || c == '-'; });
  if (host_end == pos) return false;
  pos = host_end;
  if (pos < url.size() && url[pos] == ':') {
    const std::size_t port_end = SpanOf(url, pos + 1, [](char c) { return c >= '0' && c <= '9'; });
    if (port_end == pos + 1) return false;
    pos = port_end;
  }
  if (pos == url.size()) return true;
  if (url[pos] != '/') return false;
  return SpanOf(url, pos + 1, [](char c) {
           return IsAsciiAlnum(c) || kPathExtras.find(c) != std::string_view::npos;
         }) == url.size();
}

std::size_t LineCount(std::string_view script) {
  std::size_t lines = 0;
  while (!script.empty()) {
    ++lines;
    const std::size_t end = script.find('\n');
    script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
  }
  return lines;
}

bool HasUrlAssignment(std::string_view script) {
  return script.starts_with("URL=") || script.find("\nURL=") != std::string_view::npos;
}

void CheckRewrite(std::string_view script, std::string_view url, bool valid) {
  std::string rewritten;
  try {
    rewritten = norvex::RewriteHelperUrl(script, url);
  } catch (const std::invalid_argument&) {
    Require(!valid);
    return;
  } catch (const std::runtime_error&) {
    Require(valid && !HasUrlAssignment(script));
    return;
  }
  Require(valid && HasUrlAssignment(script));
  Require(rewritten.ends_with('\n'));
  Require(LineCount(rewritten) == LineCount(script));
  Require(rewritten.find("URL='" + std::string(url) + "'\n") != std::string::npos);
  // Only the single-quoted URL is assigned: no line starts "URL=" another way.
  std::string_view rest = rewritten;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with("URL=")) Require(line == "URL='" + std::string(url) + "'");
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view url = input.substr(0, nul);
  const std::string_view script =
      nul == std::string_view::npos ? std::string_view("URL=x\n") : input.substr(nul + 1);
  const bool valid = norvex::IsValidOverrideRepoUrl(url);
  Require(valid == ReferenceIsValid(url));
  // A valid URL has no quote, blank or shell character that could leave its quotes.
  if (valid) Require(url.find_first_of("'\"\\ $`;\n") == std::string_view::npos);
  CheckRewrite(script, url, valid);
  return 0;
}
