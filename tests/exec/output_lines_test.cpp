// Splitting output bytes into lines, and over-long lines into marked pieces.

#include "exec/output_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvex {
namespace {

const std::string kMarker(kSplitLineMarker);

// Feeds text in chunks of chunk bytes, then ends the stream.
std::vector<std::string> Lines(OutputLines& splitter, const std::string& text,
                               std::size_t chunk) {
  std::vector<std::string> lines;
  const auto sink = [&](std::string_view line) { lines.emplace_back(line); };
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    splitter.Append(std::string_view(text).substr(at, chunk), sink);
  }
  splitter.Finish(sink);
  return lines;
}

struct SplitCase {
  const char* name;
  std::size_t max_length;
  std::vector<std::string> keep_whole;
  std::string text;
  std::vector<std::string> lines;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class OutputLinesSplitTest : public ::testing::TestWithParam<SplitCase> {};

// Every chunking of the input gives the same lines.
TEST_P(OutputLinesSplitTest, SplitsLongLinesIntoMarkedPieces) {
  const SplitCase& c = GetParam();
  for (std::size_t chunk = 1; chunk <= c.text.size(); ++chunk) {
    OutputLines splitter(c.max_length, c.keep_whole);
    EXPECT_EQ(Lines(splitter, c.text, chunk), c.lines) << "chunks of " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputLinesSplitTest,
    ::testing::Values(
        SplitCase{"ShortLinesStayWhole", 4, {}, "abcd\nef\n", {"abcd", "ef"}},
        SplitCase{"LongLineInPieces", 4, {}, "abcdefghij\nx\n",
                  {"abcd" + kMarker, "efgh" + kMarker, "ij", "x"}},
        SplitCase{"UnterminatedLongLine", 4, {}, "abcdefghij", {"abcd" + kMarker, "efgh" + kMarker, "ij"}},
        // "é" is two bytes: a piece never ends between them.
        SplitCase{"NeverInsideACharacter", 4, {}, "abc\xC3\xA9" "defg\n",
                  {"abc" + kMarker, "\xC3\xA9" "de" + kMarker, "fg"}},
        // The secret "s3cr" would straddle the cut after 4 bytes: the piece ends before it.
        SplitCase{"NeverInsideAKeptText", 4, {"s3cr"}, "abs3crxyzw\n",
                  {"ab" + kMarker, "s3cr" + kMarker, "xyzw"}},
        SplitCase{"KeptTextLongerThanALine", 3, {"secret"}, "secretab\n",
                  {"secret" + kMarker, "ab"}},
        SplitCase{"CrLfAfterALongLine", 4, {}, "abcdef\r\n", {"abcd" + kMarker, "ef"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputLinesTest, HoldsAtMostAboutOnePieceOfALineWithoutEnd) {
  OutputLines splitter(1024);
  std::size_t pieces = 0;
  std::size_t longest = 0;
  const std::string chunk(4096, 'x');
  for (int i = 0; i < 1000; ++i) {
    splitter.Append(chunk, [&](std::string_view line) {
      ++pieces;
      longest = std::max(longest, line.size());
    });
  }
  // 4,096,000 bytes of one line: all but the last piece have gone out while it arrived.
  EXPECT_EQ(pieces, 3999u);
  EXPECT_EQ(longest, 1024 + kMarker.size());
}

}  // namespace
}  // namespace norvex
