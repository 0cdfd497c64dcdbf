#pragma once
// The terminal wizard's questions.

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace norvex::terminal {

// Where the answers come from: the stream, and the descriptor behind it for the terminal
// checks and the echo switch (-1 when there is none, as for a string stream).
struct PromptInput {
  std::istream& in;
  int fd;
};

// std::cin on standard input.
PromptInput StandardInput();

// The typed line, or the default for an empty line or the end of input. The question
// goes to out.
std::string AskLine(PromptInput input, std::ostream& out, std::string_view label,
                       std::string_view default_value);

// One line read with echo switched off on a terminal; possibly empty.
std::string AskSecret(PromptInput input, std::ostream& out, std::string_view label);

}  // namespace norvex::terminal
