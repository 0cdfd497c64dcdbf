#pragma once
// The mascot drawn when a terminal flow starts.

#include <string>
#include <string_view>

namespace norvex::terminal {

// The Unicode drawing for a UTF-8 locale, else the ASCII one; unset variables as empty text.
std::string SelectLogo(std::string_view lc_all, std::string_view lc_ctype, std::string_view lang);

}  // namespace norvex::terminal
