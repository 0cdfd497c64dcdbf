// The two drawings and the locale rule that picks one.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "terminal/logo.h"

namespace norvex {
namespace {

// Checks which drawing SelectLogo returns for a set of locale variables, and then the drawings
// themselves. The reference drawings come from SelectLogo too, with C or C.UTF-8 as its first
// argument, so the table of cases shows only that a locale yields the same text as one of these
// two. The marker test ties each reference to its own eyes. LinesOf and CharactersOf cut the text
// up for the checks on height, width and character set.
const std::string kAsciiMarker = "(o)";  // the ASCII eyes
const std::string kUnicodeEye = "\u25CF";

std::string AsciiLogo() { return terminal::SelectLogo("C", "", ""); }
std::string UnicodeLogo() { return terminal::SelectLogo("C.UTF-8", "", ""); }

// A line counts only once its newline is found, and text after the last newline is dropped.
// "a\n\n" gives "a" and "", so a closing blank line shows up as an empty last element.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The UTF-8 sequences of a text, one per character.
std::vector<std::string> CharactersOf(const std::string& text) {
  std::vector<std::string> characters;
  for (std::size_t i = 0; i < text.size();) {
    // Where char is signed, a byte such as 0xE2 would be negative and pass as below 0x80 without
    // this cast.
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length, so the text must be valid UTF-8. U+25CF is stored as
    // E2 97 8F: 0xE2 is at least 0xE0 but below 0xF0, which gives 3.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    characters.push_back(text.substr(i, length));
    i += length;
  }
  return characters;
}

struct LocaleCase {
  std::string lc_all;
  std::string lc_ctype;
  std::string lang;
  bool unicode;
};

// Printed readably, so that the discovered test names stay the same from build to build.
void PrintTo(const LocaleCase& c, std::ostream* os) {
  *os << "LC_ALL=" << c.lc_all << " LC_CTYPE=" << c.lc_ctype << " LANG=" << c.lang;
}

class LogoChoice : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LogoChoice, FollowsTheLocaleRules) {
  const LocaleCase& c = GetParam();
  const std::string logo = terminal::SelectLogo(c.lc_all, c.lc_ctype, c.lang);
  EXPECT_EQ(logo, c.unicode ? UnicodeLogo() : AsciiLogo());
}

// The fields are LC_ALL, LC_CTYPE, LANG and whether the Unicode drawing is expected. The first
// variable that is not empty decides, even when a later one names UTF-8. For "en.US.UTF-8" the
// part after the first dot is "US.UTF-8", which does not match.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogoChoice,
    ::testing::Values(LocaleCase{"", "", "en_US.UTF-8", true},
                      LocaleCase{"", "", "C.utf8", true},
                      LocaleCase{"", "", "de_DE.UTF-8@euro", true},
                      LocaleCase{"", "", "UTF-8", true},  // no "." at all: taken whole
                      LocaleCase{"", "", "uTf8", true},
                      LocaleCase{"", "C.UTF-8", "C", true},        // LC_CTYPE before LANG
                      LocaleCase{"C", "en_US.UTF-8", "en_US.UTF-8", false},  // LC_ALL wins
                      LocaleCase{"", "", "C", false},
                      LocaleCase{"", "", "POSIX", false},
                      LocaleCase{"", "", "en_US.ISO-8859-1", false},
                      LocaleCase{"", "", "", false},
                      LocaleCase{"", "", "en_US.", false},        // nothing after the dot
                      LocaleCase{"", "", "en_US.UTF-8.x", false},  // all after the first dot
                      LocaleCase{"", "", "en.US.UTF-8", false},
                      LocaleCase{"", "", "UTF-8@euro", true},
                      LocaleCase{"", "", "en_US.UTF-16", false},
                      LocaleCase{"", "", "en_US.utf-8x", false}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) {
      // The name is the position in the list, so a case inserted in the middle renames those after
      // it.
      return "Case" + std::to_string(info.index);
    });

TEST(Logo, VariantsAreTheTwoDifferentDrawings) {
  EXPECT_NE(AsciiLogo().find(kAsciiMarker), std::string::npos);
  EXPECT_NE(UnicodeLogo().find(kUnicodeEye), std::string::npos);
}

// Either drawing takes the same lines, none of them empty, and ends with a blank line that
// keeps it apart from the banner.
TEST(Logo, BothDrawingsTakeTheSameLinesAndEndWithABlankOne) {
  const std::vector<std::string> ascii = LinesOf(AsciiLogo());
  const std::vector<std::string> unicode = LinesOf(UnicodeLogo());
  EXPECT_EQ(ascii.size(), unicode.size());
  for (const std::vector<std::string>& lines : {ascii, unicode}) {
    // Stops the test here if there are too few lines, since back() below needs at least one.
    ASSERT_GE(lines.size(), 2u);
    // Leaves out the last line, which is the blank one checked next.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_FALSE(lines[i].empty()) << i;
    EXPECT_EQ(lines.back(), "");
  }
  // LinesOf drops an unfinished last line, so only this check notices text after the blank line.
  EXPECT_TRUE(AsciiLogo().ends_with("\n\n"));
  EXPECT_TRUE(UnicodeLogo().ends_with("\n\n"));
}

TEST(Logo, LinesFitATerminalWithoutTrailingBlanks) {
  constexpr std::size_t kTerminalColumns = 80;
  for (const std::string& logo : {AsciiLogo(), UnicodeLogo()}) {
    for (const std::string& line : LinesOf(logo)) {
      // Counts characters, not bytes: 30 box-drawing characters of three bytes each are 90 bytes
      // but 30 columns.
      EXPECT_LE(CharactersOf(line).size(), kTerminalColumns) << line;
      EXPECT_FALSE(line.ends_with(" ")) << line;
    }
  }
}

TEST(Logo, AsciiUsesOnlyItsCharacterSet) {
  const std::string allowed = " /\\_.'\"|-=*o()<>\n";
  for (const char c : AsciiLogo()) {
    // Printed as a number, so that a control character or a stray UTF-8 byte can be read in the
    // message.
    EXPECT_NE(allowed.find(c), std::string::npos) << "unexpected character " << int(c);
  }
}

TEST(Logo, UnicodeUsesOnlyItsCharacterSet) {
  // Whole UTF-8 sequences are compared, because single bytes are shared between many characters
  // and would prove little.
  const std::set<std::string> allowed = {" ",      "\n",     "\u2571", "\u2572", "\u256D",
                                         "\u256E", "\u2570", "\u256F", "\u2502", "\u2500",
                                         "\u2550", "\u252C", "\u253C", "\u25CF", "\u1D25",
                                         "\u2727"};
  const std::vector<std::string> characters = CharactersOf(UnicodeLogo());
  for (const std::string& c : characters) EXPECT_TRUE(allowed.contains(c)) << "unexpected " << c;
  // Two eyes, a nose and at least one star.
  EXPECT_EQ(std::count(characters.begin(), characters.end(), "\u25CF"), 2);
  EXPECT_EQ(std::count(characters.begin(), characters.end(), "\u1D25"), 1);
  EXPECT_GE(std::count(characters.begin(), characters.end(), "\u2727"), 1);
}

}  // namespace
}  // namespace norvex
