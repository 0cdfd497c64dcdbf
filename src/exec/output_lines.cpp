#include "exec/output_lines.h"

#include <algorithm>
#include <utility>

namespace norvex {
namespace {

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A UTF-8 character is at most this many bytes long.
constexpr std::size_t kMaxUtf8Length = 4;

}  // namespace

OutputLines::OutputLines(std::size_t max_length, std::vector<std::string> keep_whole)
    : max_length_(std::max<std::size_t>(max_length, 1)), keep_whole_(std::move(keep_whole)) {
  for (const std::string& text : keep_whole_) longest_kept_ = std::max(longest_kept_, text.size());
}

std::size_t OutputLines::PieceEnd(std::string_view text) const {
  std::size_t end = max_length_;
  for (bool moved = true; moved && end > 0;) {
    moved = false;
    // Back to the start of a character cut in two.
    for (std::size_t step = 0; step + 1 < kMaxUtf8Length && end > 0 && IsUtf8Continuation(text[end]);
         ++step) {
      --end;
      moved = true;
    }
    // Back to the start of a kept text cut in two.
    for (const std::string& kept : keep_whole_) {
      if (kept.empty() || end == 0) continue;
      const std::size_t from = end >= kept.size() ? end - kept.size() + 1 : 0;
      for (std::size_t at = text.find(kept, from); at != std::string_view::npos && at < end;
           at = text.find(kept, at + 1)) {
        if (at + kept.size() > end) {
          end = at;
          moved = true;
          break;
        }
      }
    }
  }
  // A kept text longer than the limit at the very start: it goes out whole.
  if (end == 0) {
    end = max_length_;
    for (const std::string& kept : keep_whole_) {
      if (!kept.empty() && text.substr(0, kept.size()) == kept) end = std::max(end, kept.size());
    }
  }
  return std::min(end, text.size());
}

void OutputLines::DeliverLine(std::string_view line, const LineSink& sink) const {
  while (line.size() > max_length_) {
    const std::size_t end = PieceEnd(line);
    sink(std::string(line.substr(0, end)) + std::string(kSplitLineMarker));
    line.remove_prefix(end);
  }
  sink(line);
}

void OutputLines::DeliverSettledPieces(const LineSink& sink) {
  // Once this much is pending, every kept text that covers the cut lies wholly inside.
  std::size_t start = 0;
  while (pending_.size() - start >= max_length_ + longest_kept_ + 1) {
    const std::string_view rest = std::string_view(pending_).substr(start);
    const std::size_t end = PieceEnd(rest);
    sink(std::string(rest.substr(0, end)) + std::string(kSplitLineMarker));
    start += end;
  }
  pending_.erase(0, start);
  scanned_ -= std::min(scanned_, start);
}

void OutputLines::Append(std::string_view bytes, const LineSink& sink) {
  pending_.append(bytes);
  std::size_t start = 0;
  std::size_t newline = pending_.find('\n', scanned_);
  while (newline != std::string::npos) {
    std::size_t end = newline;
    if (end > start && pending_[end - 1] == '\r') {
      --end;
    }
    DeliverLine(std::string_view(pending_).substr(start, end - start), sink);
    start = newline + 1;
    newline = pending_.find('\n', start);
  }
  pending_.erase(0, start);
  scanned_ = pending_.size();
  DeliverSettledPieces(sink);
}

void OutputLines::Finish(const LineSink& sink) {
  if (!pending_.empty()) {
    DeliverLine(pending_, sink);
    pending_.clear();
    scanned_ = 0;
  }
}

}  // namespace norvex
