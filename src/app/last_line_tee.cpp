/*
 * Takes the place of the stream's buffer, so that both write paths pass through Keep before the
 * text goes on to the earlier buffer, which must outlive this object.
 */
#include "app/last_line_tee.h"

namespace norvex {

LastLineTee::LastLineTee(std::ostream& stream) : stream_(stream), target_(stream.rdbuf()) {
  stream_.rdbuf(this);
}

LastLineTee::~LastLineTee() { stream_.rdbuf(target_); }

std::string LastLineTee::LastLine() const { return current_.empty() ? last_ : current_; }

void LastLineTee::Keep(char c) {
  if (c != '\n') {
    current_.push_back(c);
  } else if (!current_.empty()) {
    last_ = std::move(current_);
    // A moved-from string has no promised content. After "a\n\n" last_ is still "a".
    current_.clear();
  }
}

int LastLineTee::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  Keep(static_cast<char>(c));
  return target_->sputc(static_cast<char>(c));
}

std::streamsize LastLineTee::xsputn(const char* text, std::streamsize count) {
  for (std::streamsize i = 0; i < count; ++i) Keep(text[i]);
  return target_->sputn(text, count);
}

int LastLineTee::sync() { return target_->pubsync(); }

}  // namespace norvex
