#pragma once
// Checks text for well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF) as it arrives in pieces, failing at the first byte that cannot belong.

#include <string_view>

namespace norvex {

class Utf8Validator {
 public:
  // False as soon as the bytes seen so far cannot start valid UTF-8; stays false.
  bool Feed(std::string_view bytes);
  // True when the bytes seen so far are valid and end on a character boundary.
  bool Complete() const { return valid_ && remaining_ == 0; }

 private:
  bool valid_ = true;
  int remaining_ = 0;              // continuation bytes still expected
  unsigned char low_ = 0x80;       // bounds of the next continuation byte
  unsigned char high_ = 0xbf;
};

}  // namespace norvex
