/*
 * Pins down how an os id and version become a repository directory name such as EL_9, which hosts
 * count as supported, which paths are suggested to a host and which names are well formed. Most
 * checks are tables run through parameterized tests or loops. Os and WithCodenames build each
 * OsInfo by hand, so nothing is read from the machine. The prefix and major version tests check
 * the pieces that make up the paths in the first table.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/platform.h"

namespace norvex {
namespace {

using Paths = std::vector<std::string>;

// Fields not passed here, such as the codenames and the package manager, keep their defaults; a
// test that depends on them has to set them itself.
OsInfo Os(std::string id, std::string version, std::vector<std::string> id_like = {}) {
  OsInfo os;
  os.id = std::move(id);
  os.version_id = std::move(version);
  os.id_like = std::move(id_like);
  return os;
}

struct PathCase {
  std::string id;
  std::string version;
  std::string expected;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.id << " " << c.version; }

class RepositoryOsPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(RepositoryOsPathTest, DerivesThePath) {
  EXPECT_EQ(RepositoryOsPath(GetParam().id, GetParam().version), GetParam().expected);
}

// For "rocky" 9.4 the prefix EL_ is joined with the major version 9, while "ubuntu" 22.04 keeps
// both parts. An empty version leaves the bare prefix instead of an error; refusing such a host is
// left to IsSupportedPlatform. xUbuntu_20.04 is derived although KnownRepositoryOsPaths does not
// list it, so the derivation is not tied to that list.
INSTANTIATE_TEST_SUITE_P(
    Platforms, RepositoryOsPathTest,
    ::testing::Values(PathCase{"rocky", "9.4", "EL_9"}, PathCase{"almalinux", "9.5", "EL_9"},
                      PathCase{"ol", "8.10", "EL_8"}, PathCase{"centos", "10", "EL_10"},
                      PathCase{"oracle", "", "EL_"}, PathCase{"sles", "15.7", "SUSE_15"},
                      PathCase{"opensuse-leap", "16.0", "SUSE_16"},
                      PathCase{"ubuntu", "22.04", "xUbuntu_22.04"},
                      PathCase{"ubuntu", "20.04", "xUbuntu_20.04"},
                      PathCase{"debian", "12", "Debian_12"}, PathCase{"fedora", "43", "Fedora_43"},
                      PathCase{"fedora", "", "Fedora_"},
                      // The whole version is kept outside EL and SUSE.
                      PathCase{"debian", "12.5", "Debian_12.5"}));

TEST(RepositoryOsPathTest, TumbleweedNeedsAManualChoice) {
  // Caught by hand because the message is checked as well as the type. An exception of another
  // type leaves the body and fails the test.
  try {
    RepositoryOsPath("opensuse-tumbleweed", "20250101");
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "openSUSE Tumbleweed requires a manual repository choice");
  }
}

// Text without a dot comes back whole, and a leading dot leaves nothing. That empty result is why
// "rocky" with version ".4" is unsupported further down: its path would be just "EL_".
TEST(MajorVersionTest, CutsAtTheFirstDot) {
  EXPECT_EQ(MajorVersion("9.4"), "9");
  EXPECT_EQ(MajorVersion("15.6.1"), "15");
  EXPECT_EQ(MajorVersion("15"), "15");
  EXPECT_EQ(MajorVersion(""), "");
  EXPECT_EQ(MajorVersion(".5"), "");
}

TEST(RepositoryPrefixTest, MapsEachFamilyExactly) {
  // One list drives both checks, so the EL_ prefix and membership of the Enterprise Linux family
  // cannot drift apart for these ids.
  for (const char* id : {"almalinux", "centos", "ol", "openela", "oracle", "rhel", "rocky"}) {
    EXPECT_EQ(RepositoryPrefix(id), "EL_") << id;
    EXPECT_TRUE(IsEnterpriseLinuxFamily(id)) << id;
  }
  // Tumbleweed has a prefix although RepositoryOsPath throws for it; the suggestions below still
  // offer it the SUSE paths.
  for (const char* id : {"sles", "suse", "opensuse", "opensuse-leap", "opensuse-tumbleweed"}) {
    EXPECT_EQ(RepositoryPrefix(id), "SUSE_") << id;
  }
  EXPECT_EQ(RepositoryPrefix("fedora"), "Fedora_");
  EXPECT_EQ(RepositoryPrefix("ubuntu"), "xUbuntu_");
  EXPECT_EQ(RepositoryPrefix("debian"), "Debian_");
  // Ids match exactly and in lower case, so "Debian" and "RHEL" get an empty prefix.
  for (const char* id : {"sled", "Debian", "RHEL", "amzn", "", "linuxmint"}) {
    EXPECT_EQ(RepositoryPrefix(id), "") << id;
    EXPECT_FALSE(IsEnterpriseLinuxFamily(id)) << id;
  }
}

TEST(IsSupportedPlatformTest, NeedsASupportedIdAndAKnownPackageManager) {
  for (const char* id : {"almalinux", "centos", "debian", "fedora", "ol", "openela", "oracle",
                         "rhel", "rocky", "sles", "ubuntu", "opensuse-leap"}) {
    // Apt is passed even for "rocky" and "sles": the check wants a known manager, not the one that
    // fits the family.
    EXPECT_TRUE(IsSupportedPlatform(Os(id, "1"), PackageManager::Apt)) << id;
    EXPECT_FALSE(IsSupportedPlatform(Os(id, "1"), PackageManager::Unknown)) << id;
    EXPECT_FALSE(IsSupportedPlatform(Os(id, "1"), static_cast<PackageManager>(7))) << id;
  }
  // The version and the manager are acceptable here, so only the id can be the reason for refusal.
  // "suse" and "opensuse" are refused although they have a prefix.
  for (const char* id : {"opensuse-tumbleweed", "opensuse", "suse", "sled", "amzn", "Debian", ""}) {
    EXPECT_FALSE(IsSupportedPlatform(Os(id, "1"), PackageManager::Zypper)) << id;
  }
  // id_like plays no part.
  EXPECT_FALSE(IsSupportedPlatform(Os("linuxmint", "22", {"ubuntu"}), PackageManager::Apt));
}

// Debian testing has no VERSION_ID: "Debian_" is no directory, so the manual choice is
// offered instead of a download that cannot work.
TEST(IsSupportedPlatformTest, NeedsAVersionThatGivesAValidPath) {
  struct Case {
    const char* id;
    const char* version;
    bool supported;
  };
  // "rocky" with ".4" gives "EL_", which ends in an underscore; "12/sid" brings in a slash and
  // "24.04-" ends in a hyphen, so all three are refused. "debian" 14 passes although Debian_14 is
  // not among the known paths: the form of the path decides, not the list.
  const Case cases[] = {
      {"debian", "", false},      {"ubuntu", "", false},     {"rocky", "", false},
      {"rocky", ".4", false},     {"debian", "12/sid", false}, {"ubuntu", "24.04-", false},
      {"debian", "13", true},     {"debian", "14", true},    {"rocky", "9.4", true},
      {"ubuntu", "24.04", true},  {"sles", "15.6", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSupportedPlatform(Os(c.id, c.version), PackageManager::Apt), c.supported)
        << c.id << " " << c.version;
  }
}

TEST(KnownRepositoryOsPathsTest, FixedOrderSharedByEveryCaller) {
  const Paths expected = {"EL_10",         "EL_9",          "EL_8",      "Debian_13",
                          "Debian_12",     "Debian_11",     "xUbuntu_26.04", "xUbuntu_24.04",
                          "xUbuntu_22.04", "Fedora_44",     "Fedora_43", "SUSE_16",
                          "SUSE_15"};
  // The order is part of the contract: within each family the newest release comes first, and the
  // suggestions below keep this order after an exact match.
  EXPECT_EQ(KnownRepositoryOsPaths(), expected);
  // Equal addresses show that each call returns a reference to the same list, not a fresh copy.
  EXPECT_EQ(&KnownRepositoryOsPaths(), &KnownRepositoryOsPaths());
  for (const std::string& path : KnownRepositoryOsPaths()) {
    EXPECT_TRUE(IsValidRepositoryOsPath(path)) << path;
  }
}

// Works on its own copy of os and returns it. The three codenames are all strings, so swapping
// them compiles; the order is own, Ubuntu, Debian.
OsInfo WithCodenames(OsInfo os, std::string own, std::string ubuntu, std::string debian) {
  os.version_codename = std::move(own);
  os.ubuntu_codename = std::move(ubuntu);
  os.debian_codename = std::move(debian);
  return os;
}

struct SuggestionCase {
  std::string name;
  OsInfo os;
  // Compared element by element, so the order counts as much as the content.
  Paths expected;
};

void PrintTo(const SuggestionCase& c, std::ostream* os) { *os << c.name; }

class SuggestedRepositoryOsPathsTest : public ::testing::TestWithParam<SuggestionCase> {};

TEST_P(SuggestedRepositoryOsPathsTest, SuggestsTheFamilyExactMatchFirst) {
  EXPECT_EQ(SuggestedRepositoryOsPaths(GetParam().os), GetParam().expected);
}

// The prefix picks the family's paths from the known list, and an exact match moves to the front.
// For "rhel" 9.2 these are EL_10, EL_9 and EL_8, and major version 9 puts EL_9 first. "fedora" 40
// matches no listed release, so the order stays as it is. The codename "jammy" brings
// xUbuntu_22.04 forward, but "noble" changes nothing for a host like Debian, as it names a release
// of another family. Without a prefix from id or id_like the result is empty.
INSTANTIATE_TEST_SUITE_P(
    Hosts, SuggestedRepositoryOsPathsTest,
    ::testing::Values(
        SuggestionCase{"UbuntuLikeWithoutExactMatch", Os("pop", "21.3", {"ubuntu", "debian"}),
                       Paths{"xUbuntu_26.04", "xUbuntu_24.04", "xUbuntu_22.04"}},
        SuggestionCase{"UbuntuLikeExactWholeVersion", Os("pop", "24.04", {"ubuntu"}),
                       Paths{"xUbuntu_24.04", "xUbuntu_26.04", "xUbuntu_22.04"}},
        SuggestionCase{"Tumbleweed", Os("opensuse-tumbleweed", "20250101"),
                       Paths{"SUSE_16", "SUSE_15"}},
        SuggestionCase{"RhelMajorVersionFirst", Os("rhel", "9.2"), Paths{"EL_9", "EL_10", "EL_8"}},
        SuggestionCase{"FirstIdLikeWithPrefixWins", Os("custom", "8.1", {"nothing", "rhel", "fedora"}),
                       Paths{"EL_8", "EL_10", "EL_9"}},
        SuggestionCase{"FedoraPrefixDoesNotMatchOtherFamilies", Os("fedora", "40"),
                       Paths{"Fedora_44", "Fedora_43"}},
        SuggestionCase{"DebianEmptyVersion", Os("debian", ""),
                       Paths{"Debian_13", "Debian_12", "Debian_11"}},
        SuggestionCase{"SledHasNoPrefix", Os("sled", "15.6"), Paths{}},
        SuggestionCase{"SledLikeSuse", Os("sled", "15.6", {"suse"}), Paths{"SUSE_15", "SUSE_16"}},
        SuggestionCase{"UnknownIdEmptyIdLike", Os("plan9", "4"), Paths{}},
        // A derivative naming its base release gets that release's path first.
        SuggestionCase{"MintNamesItsUbuntuBase",
                       WithCodenames(Os("linuxmint", "21.3", {"ubuntu", "debian"}), "virginia",
                                     "jammy", ""),
                       Paths{"xUbuntu_22.04", "xUbuntu_26.04", "xUbuntu_24.04"}},
        SuggestionCase{"LmdeNamesItsDebianBase",
                       WithCodenames(Os("linuxmint", "6", {"debian"}), "faye", "", "bookworm"),
                       Paths{"Debian_12", "Debian_13", "Debian_11"}},
        SuggestionCase{"KnownBaseAsOwnCodename",
                       WithCodenames(Os("kali", "2024.1", {"debian"}), "bullseye", "", ""),
                       Paths{"Debian_11", "Debian_13", "Debian_12"}},
        SuggestionCase{"BaseOfAnotherFamilyIgnored",
                       WithCodenames(Os("custom", "3", {"debian"}), "", "noble", ""),
                       Paths{"Debian_13", "Debian_12", "Debian_11"}},
        SuggestionCase{"UnknownBaseCodename",
                       WithCodenames(Os("pop", "21.3", {"ubuntu"}), "", "lunar", ""),
                       Paths{"xUbuntu_26.04", "xUbuntu_24.04", "xUbuntu_22.04"}}),
    [](const ::testing::TestParamInfo<SuggestionCase>& info) { return info.param.name; });

// The repository path check is the stricter one: no case passes it without also being a simple
// name.
struct NameCase {
  std::string text;
  bool simple;
  bool repository_path;
};

// The brackets make an empty name or a trailing line break visible in the output.
void PrintTo(const NameCase& c, std::ostream* os) { *os << "[" << c.text << "]"; }

class NameValidationTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameValidationTest, ChecksCharactersLengthAndEnds) {
  EXPECT_EQ(IsSimpleName(GetParam().text), GetParam().simple);
  EXPECT_EQ(IsValidRepositoryOsPath(GetParam().text), GetParam().repository_path);
}

// 64 characters pass and 65 do not. "EL_", "-EL_9", ".hidden" and "EL..9" use only allowed
// characters, yet fail as paths because of their ends or the two dots in a row. The name with an
// embedded NUL is built with an explicit length of 4; without it the string would stop at the NUL
// and become the harmless "EL".
INSTANTIATE_TEST_SUITE_P(
    Names, NameValidationTest,
    ::testing::Values(NameCase{"EL_9", true, true}, NameCase{"xUbuntu_24.04", true, true},
                      NameCase{"a", true, true}, NameCase{std::string(64, 'a'), true, true},
                      NameCase{std::string(65, 'a'), false, false}, NameCase{"", false, false},
                      NameCase{"EL_", true, false}, NameCase{"-EL_9", true, false},
                      NameCase{".hidden", true, false}, NameCase{"EL..9", true, false},
                      NameCase{"EL_9/..", false, false}, NameCase{"EL/9", false, false},
                      NameCase{"EL 9", false, false}, NameCase{"EL_9\n", false, false},
                      NameCase{"\xc3\xa9l", false, false},
                      NameCase{std::string("EL\0" "9", 4), false, false},
                      NameCase{"postgresql-contrib", true, true}));

}  // namespace
}  // namespace norvex
