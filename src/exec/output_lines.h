#pragma once
// Splits a stream of output bytes into lines. Bytes in, lines out; no descriptors.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

// A line longer than this is passed on in pieces, so that a tool printing without line
// breaks cannot make the program hold its whole output.
inline constexpr std::size_t kMaxOutputLineLength = 64 * 1024;
// Ends every piece of a split line but the last.
inline constexpr std::string_view kSplitLineMarker = " [line continues]";

class OutputLines {
 public:
  using LineSink = std::function<void(std::string_view line)>;

  // max_length: see kMaxOutputLineLength. keep_whole: texts that a split never cuts (the
  // secrets in each spelling, so that every piece is redacted on its own as the whole
  // line would have been).
  explicit OutputLines(std::size_t max_length = kMaxOutputLineLength,
                       std::vector<std::string> keep_whole = {});

  // Appends bytes and passes every completed line, without its newline and without one
  // carriage return directly before it, to the sink. A line longer than max_length goes
  // out in pieces of about max_length bytes, each but the last followed by
  // kSplitLineMarker, cut neither inside a UTF-8 character nor inside a keep_whole text;
  // the rest stays pending.
  void Append(std::string_view bytes, const LineSink& sink);

  // At end of stream: the pending partial line, exactly as it is (in pieces where it is
  // too long), if there is one.
  void Finish(const LineSink& sink);

 private:
  // Where the next piece of text ends.
  std::size_t PieceEnd(std::string_view text) const;
  // Passes line on, in pieces where it is too long.
  void DeliverLine(std::string_view line, const LineSink& sink) const;
  // Passes on the pieces of the pending line that no later byte can change.
  void DeliverSettledPieces(const LineSink& sink);

  std::size_t max_length_;
  std::vector<std::string> keep_whole_;
  std::size_t longest_kept_ = 0;
  std::string pending_;
  std::size_t scanned_ = 0;  // pending_ holds no newline before this
};

}  // namespace norvex
