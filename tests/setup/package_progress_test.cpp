// Package progress read from the package managers' own lines: apt-get's status descriptor
// and the counters on dnf's and zypper's output (the lines as Debian's real dnf 4 and
// zypper print them in the rpm-tool suite).

#include "setup/package_progress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace norvex {
namespace {

using P = PackageProgress;
constexpr ProgressPhase kDownload = ProgressPhase::Download;
constexpr ProgressPhase kInstall = ProgressPhase::Install;

// One input line and the progress its parser has to return; std::nullopt stands for a line that
// carries no progress. The name becomes part of the test name, so within one suite it has to be
// unique and made of letters, digits or underscores.
struct LineCase {
  std::string name;
  std::string line;
  std::optional<PackageProgress> expected;
};

// GoogleTest finds this overload by argument type and shows the case name in place of a dump of
// the object's bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// Each parser has its own fixture class although all three are empty: the suites then have
// different names, and the prefix "Lines" and case names such as "Summary" can be used again.
class AptStatusLine : public testing::TestWithParam<LineCase> {};
TEST_P(AptStatusLine, GivesItsProgress) { EXPECT_EQ(ParseAptStatusLine(GetParam().line), GetParam().expected); }
// The status lines give a percentage but no package counts, so the second and third fields stay
// empty. Fractions are cut off, not rounded: 42.8571 gives 42 and 66.6667 gives 66. A package name
// may itself hold a colon, as in libc6:amd64, so the percentage is not at a fixed field position.
// The pmerror and pmconffile lines also have a number in that place, yet they give no progress.
INSTANTIATE_TEST_SUITE_P(
    Lines, AptStatusLine,
    testing::Values(
        LineCase{"Download", "dlstatus:1:9.5238:Retrieving file 1 of 3", P{kDownload, {}, {}, 9, ""}},
        LineCase{"DownloadDone", "dlstatus:3:100:Retrieving file 3 of 3", P{kDownload, {}, {}, 100, ""}},
        LineCase{"Install", "pmstatus:postgresql-15:42.8571:Unpacking postgresql-15 (amd64)",
                 P{kInstall, {}, {}, 42, "postgresql-15"}},
        LineCase{"PackageWithArch", "pmstatus:libc6:amd64:20:Preparing to configure libc6:amd64",
                 P{kInstall, {}, {}, 20, "libc6:amd64"}},
        LineCase{"DpkgStartsNoPackage", "pmstatus:dpkg-exec:0.0000:Running dpkg",
                 P{kInstall, {}, {}, 0, ""}},
        LineCase{"TranslatedTextIsNotRead", "pmstatus:acl:66.6667:Konfiguriere acl (amd64)",
                 P{kInstall, {}, {}, 66, "acl"}},
        LineCase{"OverHundredIsHundred", "dlstatus:2:100.0001:x", P{kDownload, {}, {}, 100, ""}},
        LineCase{"Error", "pmerror:/var/cache/apt/archives/x.deb:50:trying to overwrite", std::nullopt},
        LineCase{"Conffile", "pmconffile:/etc/x:50:'/etc/x' '/etc/x.dpkg-new' 1 1", std::nullopt},
        LineCase{"NoPercent", "pmstatus:acl:Installing acl", std::nullopt},
        LineCase{"NegativePercent", "pmstatus:acl:-5:Installing acl", std::nullopt},
        LineCase{"Empty", "", std::nullopt},
        LineCase{"OutputLine", "Setting up acl (2.3.1-3) ...", std::nullopt}),
    [](const auto& info) { return info.param.name; });

class DnfOutputLine : public testing::TestWithParam<LineCase> {};
TEST_P(DnfOutputLine, GivesItsProgress) { EXPECT_EQ(ParseDnfOutputLine(GetParam().line), GetParam().expected); }
// The percentage comes from the counter and is cut to a whole number: 2/18 is 11.1 and gives 11,
// 3/18 is 16.7 and gives 16. Installing lines have the counter at the end, download lines have it
// in front. A counter alone is not enough, since the preparing line has 1/1 but names no package.
// Counters outside 1 to the total, such as 0/18 and 19/18, are refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, DnfOutputLine,
    testing::Values(
        LineCase{"Installing", "  Installing       : mt-st-1.0-1.noarch                                    2/18 ",
                 P{kInstall, 2, 18, 11, "mt-st-1.0-1.noarch"}},
        LineCase{"Last", "  Installing       : acl-1.0-1.noarch                                     18/18 ",
                 P{kInstall, 18, 18, 100, "acl-1.0-1.noarch"}},
        LineCase{"Scriptlet", "  Running scriptlet: norvex-director-1.0-1.noarch                      13/18 ",
                 P{kInstall, 13, 18, 72, "norvex-director-1.0-1.noarch"}},
        LineCase{"Download", "(3/18): mtx-1.0-1.noarch.rpm                    1.2 MB/s | 5.9 kB     00:00    ",
                 P{kDownload, 3, 18, 16, "mtx-1.0-1.noarch.rpm"}},
        LineCase{"PreparingNamesNoPackage", "  Preparing        :                                                        1/1 ",
                 std::nullopt},
        LineCase{"Summary", "Install  18 Packages", std::nullopt},
        LineCase{"ZeroDone", "  Installing       : acl-1.0-1.noarch   0/18", std::nullopt},
        LineCase{"DoneOverTotal", "  Installing       : acl-1.0-1.noarch   19/18", std::nullopt},
        LineCase{"DateIsNoCounter", "Last metadata expiration check: 0:00:01 ago on Sun 03 Jan 2027", std::nullopt}),
    [](const auto& info) { return info.param.name; });

class ZypperOutputLine : public testing::TestWithParam<LineCase> {};
TEST_P(ZypperOutputLine, GivesItsProgress) { EXPECT_EQ(ParseZypperOutputLine(GetParam().line), GetParam().expected); }
// The counter comes first on installing lines, where it may be padded as in "( 8/16)", and after
// the package name on retrieving lines. Retrieving 1/16 is 6.25 percent and gives 6.
INSTANTIATE_TEST_SUITE_P(
    Lines, ZypperOutputLine,
    testing::Values(
        LineCase{"Installing", "( 8/16) Installing: norvex-nconsole-1.0-1.noarch [....done]",
                 P{kInstall, 8, 16, 50, "norvex-nconsole-1.0-1.noarch"}},
        LineCase{"InstallingTwoDigits", "(16/16) Installing: norvex-storage-tape-1.0-1.noarch [....done]",
                 P{kInstall, 16, 16, 100, "norvex-storage-tape-1.0-1.noarch"}},
        LineCase{"Retrieving", "Retrieving package acl-1.0-1.noarch (1/16),   5.9 KiB (    4   B unpacked)",
                 P{kDownload, 1, 16, 6, "acl-1.0-1.noarch"}},
        LineCase{"RpmNote", "rpm: However assuming you know what you are doing...", std::nullopt},
        LineCase{"Summary", "16 new packages to install.", std::nullopt},
        LineCase{"Question", "Continue? [y/n/v/...? shows all options] (y): y", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Feeds all lines to one reader, because what it returns for a line depends on the lines before
// it. The result has one entry per input line, so its indexes match those of the input.
std::vector<std::optional<PackageProgress>> ReadOutput(SetupTool tool,
                                                       const std::vector<std::string>& lines) {
  PackageProgressReader reader(tool);
  std::vector<std::optional<PackageProgress>> read;
  for (const std::string& line : lines) read.push_back(reader.OutputLine(line));
  return read;
}

// dnf counts the packages again while it verifies them: the progress stays at the end.
TEST(PackageProgressReader, SecondPassDoesNotGoBack) {
  const auto read = ReadOutput(SetupTool::Dnf,
                               {"  Installing       : mtx-1.0-1.noarch    1/2",
                                "  Installing       : acl-1.0-1.noarch    2/2",
                                "  Verifying        : acl-1.0-1.noarch    1/2",
                                "  Verifying        : mtx-1.0-1.noarch    2/2"});
  // Stops the test before the indexing below if entries are absent.
  ASSERT_EQ(read.size(), 4u);
  // The extra parentheses are needed: without them the preprocessor would split the braced value
  // at its commas into several macro arguments.
  EXPECT_EQ(read[1], (P{kInstall, 2, 2, 100, "acl-1.0-1.noarch"}));
  // Counter 1/2 would be 50 percent, below the 100 already reported.
  EXPECT_EQ(read[2], std::nullopt);
  // Counter 2/2 would only repeat the 100 percent.
  EXPECT_EQ(read[3], std::nullopt);
}

TEST(PackageProgressReader, InstallPhaseIsNotLeftForDownload) {
  const auto read = ReadOutput(SetupTool::Zypper,
                               {"Retrieving package acl-1.0-1.noarch (1/2),   5.9 KiB",
                                "(1/2) Installing: acl-1.0-1.noarch [....done]",
                                "Retrieving package mtx-1.0-1.noarch (2/2),   5.9 KiB",
                                "(2/2) Installing: mtx-1.0-1.noarch [....done]"});
  EXPECT_EQ(read[0], (P{kDownload, 1, 2, 50, "acl-1.0-1.noarch"}));
  // The same 50 percent is reported again because the phase has moved from download to install.
  EXPECT_EQ(read[1], (P{kInstall, 1, 2, 50, "acl-1.0-1.noarch"}));
  // Counter 2/2 would be 100 percent, more than the 50 last reported, but it belongs to the
  // download phase that is already over. A higher number alone is therefore not enough for a line
  // to count.
  EXPECT_EQ(read[2], std::nullopt);
  EXPECT_EQ(read[3], (P{kInstall, 2, 2, 100, "mtx-1.0-1.noarch"}));
}

// Each tool's channel only: apt's output lines and dnf's status lines give nothing.
TEST(PackageProgressReader, ReadsTheChannelOfItsToolOnly) {
  PackageProgressReader apt(SetupTool::AptGet);
  // This is the form of a dnf download line, so the empty result comes from the reader's tool and
  // not from an unreadable line.
  EXPECT_EQ(apt.OutputLine("(1/2): acl-1.0-1.noarch.rpm  1 MB/s"), std::nullopt);
  EXPECT_EQ(apt.StatusLine("pmstatus:acl:50:Installing acl"), (P{kInstall, {}, {}, 50, "acl"}));
  // The status channel does not go back either: 40 comes after 50 in the same phase.
  EXPECT_EQ(apt.StatusLine("pmstatus:acl:40:Installing acl"), std::nullopt);
  PackageProgressReader dnf(SetupTool::Dnf);
  EXPECT_EQ(dnf.StatusLine("pmstatus:acl:50:Installing acl"), std::nullopt);
  // A tool that is no package manager gives no progress, even for a line with a valid counter.
  PackageProgressReader curl(SetupTool::Curl);
  EXPECT_EQ(curl.OutputLine("(1/2): acl-1.0-1.noarch.rpm  1 MB/s"), std::nullopt);
}

}  // namespace
}  // namespace norvex
