// The mascot drawn when a terminal flow starts, in a Unicode and an ASCII variant, and the
// locale rule that picks one.

#include <string>
#include <string_view>

#include "terminal/logo.h"

namespace norvex::terminal {
namespace {

constexpr std::string_view kAsciiLogo =
    "        /\\            .  *  .\n"
    "       /  \\            \\ | /\n"
    "      / *  \\         -=  *  =-\n"
    "     /   .  \\          / | \\\n"
    "    /  .   * \\        '  |  '  .\n"
    "   /__________\\          |\n"
    "  |============|         |\n"
    "   \\ (o)  (o) /          |\n"
    "    \\   <>   /           |\n"
    "     \\ '--' /            |\n"
    "  .---'    '---.         |\n"
    " /              \\========|\n"
    "|  |          |  |       |\n"
    "|__|          |__|       |\n"
    "   |    __    |          |\n"
    " __|___|  |___|__        |\n"
    "(______)  (______)       |\n"
    "\n";

constexpr std::string_view kUnicodeLogo =
    "         ╱╲               ✧\n"
    "        ╱  ╲            ──┼──\n"
    "       ╱ ✧  ╲          ✧  │  ✧\n"
    "      ╱      ╲            │\n"
    "     ╱   ✧    ╲           │\n"
    "    ╱──────────╲          │\n"
    "  ════════════════        │\n"
    "    │  ●    ●  │          │\n"
    "    │    ᴥ     │          │\n"
    "    ╰╮   ──   ╭╯          │\n"
    "   ╭─╯        ╰─╮         │\n"
    "  ╱              ╲════════┼\n"
    " │  │          │  │       │\n"
    " ╰──╯          ╰──╯       │\n"
    "    │   ╭──╮   │          │\n"
    "  ╭─╯   │  │   ╰─╮        │\n"
    "  ╰─────╯  ╰─────╯        │\n"
    "\n";

std::string_view LocaleText(std::string_view lc_all, std::string_view lc_ctype,
                            std::string_view lang) {
  if (!lc_all.empty()) return lc_all;
  if (!lc_ctype.empty()) return lc_ctype;
  return lang;
}

// "en_US.UTF-8@euro" -> "utf-8"; a locale without a "." is taken whole.
std::string CodesetOf(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot != std::string_view::npos) locale.remove_prefix(dot + 1);
  locale = locale.substr(0, locale.find('@'));
  std::string codeset;
  for (const char c : locale) codeset += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return codeset;
}

}  // namespace

std::string SelectLogo(std::string_view lc_all, std::string_view lc_ctype, std::string_view lang) {
  const std::string codeset = CodesetOf(LocaleText(lc_all, lc_ctype, lang));
  const bool utf8 = codeset == "utf-8" || codeset == "utf8";
  return std::string(utf8 ? kUnicodeLogo : kAsciiLogo);
}

}  // namespace norvex::terminal
