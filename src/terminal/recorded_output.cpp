#include "terminal/recorded_output.h"

#include <string_view>

namespace norvex::terminal {

RecordedOutput::RecordedOutput(std::ostream& stream, RunRecord& record)
    : stream_(stream), original_(stream.rdbuf()), tee_(original_, record) {
  stream_.flush();
  stream_.rdbuf(&tee_);
}

RecordedOutput::~RecordedOutput() {
  stream_.flush();
  tee_.FlushPendingLine();
  stream_.rdbuf(original_);
}

void RecordedOutput::TeeBuffer::FlushPendingLine() {
  if (pending_.empty()) return;
  record_.Append(pending_);
  pending_.clear();
}

// A line the terminal could not take (a hung-up terminal) is still recorded: the stream
// is never told of the failure, so that it goes on passing every line here.
void RecordedOutput::TeeBuffer::Collect(const char* text, std::streamsize count) {
  std::string_view rest(text, static_cast<std::size_t>(count));
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) {
      pending_.append(rest);
      return;
    }
    pending_.append(rest.substr(0, end));
    record_.Append(pending_);
    pending_.clear();
    rest.remove_prefix(end + 1);
  }
}

RecordedOutput::TeeBuffer::int_type RecordedOutput::TeeBuffer::overflow(int_type character) {
  if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
  const char c = traits_type::to_char_type(character);
  Collect(&c, 1);
  shown_->sputc(c);
  return character;
}

std::streamsize RecordedOutput::TeeBuffer::xsputn(const char* text, std::streamsize count) {
  Collect(text, count);
  shown_->sputn(text, count);
  return count;
}

int RecordedOutput::TeeBuffer::sync() { return shown_->pubsync(); }

}  // namespace norvex::terminal
