#pragma once
// The terminal wizard's questions.

#include <string>
#include <string_view>

namespace norvex::terminal {

// The typed line, or the default for an empty line or the end of input.
std::string PromptLine(std::string_view label, std::string_view default_value);

// One line read with echo switched off on a terminal; possibly empty.
std::string PromptSecret(std::string_view label);

}  // namespace norvex::terminal
