/*
 * Runs a state machine over single bytes whose state is the number of continuation bytes due and
 * the range allowed for the next one, so a character may be split between two Feed calls.
 */
#include "http/utf8_validator.h"

namespace norvex {
namespace {

constexpr unsigned char kContinuationLow = 0x80;
constexpr unsigned char kContinuationHigh = 0xbf;

}  // namespace

bool Utf8Validator::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (!valid_) return false;
    auto byte = static_cast<unsigned char>(c);
    if (remaining_ > 0) {
      if (byte < low_ || byte > high_) {
        valid_ = false;
        return false;
      }
      --remaining_;
      // Only the first continuation byte can have narrowed bounds: e0 80 fails against a0, while
      // e0 a0 80 passes.
      low_ = kContinuationLow;
      high_ = kContinuationHigh;
      continue;
    }
    low_ = kContinuationLow;
    high_ = kContinuationHigh;
    if (byte < 0x80) continue;
    if (byte >= 0xc2 && byte <= 0xdf) {
      remaining_ = 1;
    } else if (byte >= 0xe0 && byte <= 0xef) {
      remaining_ = 2;
      if (byte == 0xe0) low_ = 0xa0;   // overlong below U+0800
      if (byte == 0xed) high_ = 0x9f;  // surrogates U+D800..U+DFFF
    } else if (byte >= 0xf0 && byte <= 0xf4) {
      remaining_ = 3;
      if (byte == 0xf0) low_ = 0x90;   // overlong below U+10000
      if (byte == 0xf4) high_ = 0x8f;  // above U+10FFFF
    } else {
      // Reached by a stray continuation byte, by c0 and c1, and by f5 and above.
      valid_ = false;
    }
  }
  return valid_;
}

}  // namespace norvex
