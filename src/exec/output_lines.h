#pragma once
// Splits a stream of output bytes into lines. Bytes in, lines out; no descriptors.

#include <functional>
#include <string>
#include <string_view>

namespace norvex {

class OutputLines {
 public:
  using LineSink = std::function<void(std::string_view line)>;

  // Appends bytes and passes every completed line, without its newline and without one
  // carriage return directly before it, to the sink. The rest stays pending.
  void Append(std::string_view bytes, const LineSink& sink);

  // At end of stream: the pending partial line, exactly as it is, if there is one.
  void Finish(const LineSink& sink);

 private:
  std::string pending_;
};

}  // namespace norvex
