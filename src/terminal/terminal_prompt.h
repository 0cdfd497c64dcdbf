#pragma once
// The terminal flows' logo and questions.

#include <string>
#include <string_view>

namespace norvex::terminal {

// The Unicode drawing for a UTF-8 locale, else the ASCII one; unset variables as empty text.
std::string SelectLogo(std::string_view lc_all, std::string_view lc_ctype, std::string_view lang);

// The typed line, or the default for an empty line or the end of input.
std::string PromptLine(std::string_view label, std::string_view default_value);

// One line read with echo switched off on a terminal; possibly empty.
std::string PromptSecret(std::string_view label);

}  // namespace norvex::terminal
