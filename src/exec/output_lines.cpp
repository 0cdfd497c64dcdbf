#include "exec/output_lines.h"

namespace norvex {

void OutputLines::Append(std::string_view bytes, const LineSink& sink) {
  pending_.append(bytes);
  std::size_t start = 0;
  std::size_t newline = pending_.find('\n', start);
  while (newline != std::string::npos) {
    std::size_t end = newline;
    if (end > start && pending_[end - 1] == '\r') {
      --end;
    }
    sink(std::string_view(pending_).substr(start, end - start));
    start = newline + 1;
    newline = pending_.find('\n', start);
  }
  pending_.erase(0, start);
}

void OutputLines::Finish(const LineSink& sink) {
  if (!pending_.empty()) {
    sink(pending_);
    pending_.clear();
  }
}

}  // namespace norvex
