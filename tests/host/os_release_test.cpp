/*
 * Pins down how os-release text is read, from a single value up to a whole text. A table of value
 * cases covers quoting and escapes, a separate test covers trimming, and the remaining tests pass
 * complete texts as literals and compare the resulting fields. Those whole-text tests rely on the
 * same value rules, so a change to unquoting can fail both groups.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/os_info.h"

namespace norvex {
namespace {

struct ValueCase {
  std::string input;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ValueCase. The brackets make blanks at either end of an input visible in the output.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << "[" << c.input << "]"; }

class OsReleaseValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(OsReleaseValueTest, UnquotesAndUnescapes) {
  EXPECT_EQ(ParseOsReleaseValue(GetParam().input), GetParam().expected);
}

// Raw literals reach the parser with their backslashes untouched, while ordinary ones are
// unescaped by C++ first. So R"("a\\nb")" is seven characters, and its result is four: a, one
// backslash, the letter n and b, with no line feed.
INSTANTIATE_TEST_SUITE_P(
    Values, OsReleaseValueTest,
    ::testing::Values(
        ValueCase{"ubuntu", "ubuntu"},
        ValueCase{"\"ubuntu\"", "ubuntu"},
        ValueCase{"'ubuntu'", "ubuntu"},
        ValueCase{"  \t\"ubuntu\" \r", "ubuntu"},
        // Double quotes: only \" \\ \$ and \` lose their backslash.
        ValueCase{R"("Say \"hi\" \\ \$HOME \`x\`")", R"(Say "hi" \ $HOME `x`)"},
        ValueCase{R"("line\none")", R"(line\none)"},
        ValueCase{R"("a\\nb")", R"(a\nb)"},
        // Single quotes: taken exactly as written.
        ValueCase{R"('a\"b\\c')", R"(a\"b\\c)"},
        // Unquoted: a backslash always escapes the next character.
        ValueCase{R"(a\ b)", "a b"},
        ValueCase{R"(a\\b\a)", R"(a\ba)"},
        ValueCase{R"(a\"b)", R"(a"b)"},
        // A trailing backslash is copied.
        ValueCase{R"(ab\)", R"(ab\)"},
        ValueCase{R"("ab\")", R"(ab\)"},
        // A quote at one end only stays part of the value.
        ValueCase{"\"ubuntu", "\"ubuntu"},
        ValueCase{"ubuntu'", "ubuntu'"},
        ValueCase{"\"mixed'", "\"mixed'"},
        // Too short to be quoted.
        ValueCase{"\"", "\""},
        ValueCase{"''", ""},
        ValueCase{"", ""},
        ValueCase{"   ", ""}));

TEST(TrimSpaceTest, RemovesEveryKindOfWhiteSpaceAtBothEnds) {
  EXPECT_EQ(TrimSpace(" \t\n\v\f\rvalue with  inner blanks\r\f\v\n\t "),
            "value with  inner blanks");
  EXPECT_EQ(TrimSpace(" \t\n\v\f\r"), "");
  EXPECT_EQ(TrimSpace("x"), "x");
}

TEST(ParseOsReleaseTest, ReadsTheFiveFieldsOfARealFile) {
  const OsInfo info = ParseOsRelease(
      "PRETTY_NAME=\"Rocky Linux 9.4 (Blue Onyx)\"\n"
      "NAME=\"Rocky Linux\"\n"
      "VERSION_ID=\"9.4\"\n"
      "ID=\"rocky\"\n"
      "ID_LIKE=\"rhel  centos fedora\"\n"
      "VERSION_CODENAME=blue-onyx\n"
      "HOME_URL=\"https://rockylinux.example/\"\n");
  EXPECT_EQ(info.id, "rocky");
  EXPECT_EQ(info.version_id, "9.4");
  EXPECT_EQ(info.version_codename, "blue-onyx");
  EXPECT_EQ(info.pretty_name, "Rocky Linux 9.4 (Blue Onyx)");
  // The two blanks between rhel and centos must not produce an empty entry.
  EXPECT_EQ(info.id_like, (std::vector<std::string>{"rhel", "centos", "fedora"}));
  // The text names neither an architecture nor a package manager, so parsing leaves these fields
  // at their unset values.
  EXPECT_EQ(info.architecture, "");
  EXPECT_EQ(info.package_manager, PackageManager::Unknown);
  EXPECT_FALSE(info.package_manager_ambiguous);
}

TEST(ParseOsReleaseTest, ReadsTheBaseReleaseADerivativeNames) {
  const OsInfo mint = ParseOsRelease(
      "NAME=\"Linux Mint\"\nVERSION_ID=\"21.3\"\nID=linuxmint\nID_LIKE=\"ubuntu debian\"\n"
      "VERSION_CODENAME=virginia\nUBUNTU_CODENAME=jammy\n");
  // The derivative's own codename and that of its base stay in separate fields; virginia must not
  // be replaced by jammy.
  EXPECT_EQ(mint.version_codename, "virginia");
  EXPECT_EQ(mint.ubuntu_codename, "jammy");
  EXPECT_EQ(mint.debian_codename, "");
  EXPECT_EQ(ParseOsRelease("ID=linuxmint\nDEBIAN_CODENAME=bookworm\n").debian_codename, "bookworm");
}

TEST(ParseOsReleaseTest, SkipsCommentsBlankLinesAndLinesWithoutEquals) {
  const OsInfo info = ParseOsRelease(
      "\n"
      "   # ID=commented\n"
      "#ID=commented\n"
      "ID debian\n"
      "   \t\n"
      "  ID  =  debian  \n"
      "VERSION_ID=12");  // last line without newline counts
  EXPECT_EQ(info.id, "debian");
  EXPECT_EQ(info.version_id, "12");
}

TEST(ParseOsReleaseTest, KeysAreExactAndTheLastOccurrenceWins) {
  const OsInfo info = ParseOsRelease(
      "ID=first\n"
      "id=lower\n"
      "ID_LIKE=\"rhel fedora\"\n"
      "ID=second\n"
      "ID_LIKE=suse\n"
      "\"VERSION_ID\"=15.6\n"
      "PRETTY_NAME=\"Say \\\"hi\\\"\"\n");
  EXPECT_EQ(info.id, "second");
  // A repeated list key replaces the earlier list instead of adding to it, so rhel and fedora are
  // gone.
  EXPECT_EQ(info.id_like, (std::vector<std::string>{"suse"}));
  EXPECT_EQ(info.version_id, "15.6");  // the key is unquoted like a value
  EXPECT_EQ(info.pretty_name, "Say \"hi\"");
}

// The quoted value holds only blanks and yields no words, yet it still counts as an assignment and
// clears debian.
TEST(ParseOsReleaseTest, EmptyIdLikeReplacesAnEarlierList) {
  const OsInfo info = ParseOsRelease("ID_LIKE=debian\nID_LIKE=\"  \"\n");
  EXPECT_TRUE(info.id_like.empty());
}

// The line is split at its first equals sign; splitting at the last would give the key
// "PRETTY_NAME=a", which matches no field.
TEST(ParseOsReleaseTest, ValueMayContainFurtherEqualsSigns) {
  EXPECT_EQ(ParseOsRelease("PRETTY_NAME=a=b\n").pretty_name, "a=b");
}

}  // namespace
}  // namespace norvex
