#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/os_info.h"
#include "host/package_manager.h"
#include "stand_in_path.h"

namespace norvex {
namespace {

struct DetectionCase {
  std::string name;
  std::string id;
  std::vector<std::string> id_like;
  std::vector<std::string> tools;  // stand-ins on the PATH
  PackageManager expected;
  // Tells several families from none: the ambiguous cases expect Unknown as well, so the manager
  // alone would not show the difference.
  bool ambiguous;
};

// Printed readably, so that the discovered test names stay the same from build to build.
void PrintTo(const DetectionCase& c, std::ostream* os) { *os << c.name; }

class DetectPackageManagerTest : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(DetectPackageManagerTest, DecidesFromFamilyAndPath) {
  const DetectionCase& c = GetParam();
  // Replaces PATH until the test body ends, so it has to be alive when DetectPackageManager runs.
  testing::StandInPath path;
  for (const std::string& tool : c.tools) path.AddTool(tool);
  const PackageManagerDetection result = DetectPackageManager(c.id, c.id_like);
  // Comparing names lets a failure print words such as "apt" instead of a raw enum value.
  EXPECT_EQ(PackageManagerName(result.package_manager), PackageManagerName(c.expected));
  EXPECT_EQ(result.ambiguous, c.ambiguous);
}

using PM = PackageManager;
using Tools = std::vector<std::string>;
using Words = std::vector<std::string>;

// In FirstFamilyWordWins neither "custom" nor "nothing" has a family, "suse" has one, so zypper is
// chosen although apt-get is on PATH and "debian" follows. Without a family, dnf and yum together
// count as one and give Dnf, while yum beside apt-get is ambiguous. The lambda turns each case
// name into a test name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectPackageManagerTest,
    ::testing::Values(
        // A known family is trusted: only its own tools count, never ambiguous.
        DetectionCase{"DebianWithAptAndOthers", "debian", {}, Tools{"apt-get", "dnf", "zypper"}, PM::Apt, false},
        DetectionCase{"DebianWithOnlyDnf", "debian", {}, Tools{"dnf"}, PM::Unknown, false},
        DetectionCase{"UbuntuWithApt", "ubuntu", {}, Tools{"apt-get"}, PM::Apt, false},
        DetectionCase{"FedoraPrefersDnf", "fedora", {}, Tools{"dnf", "yum"}, PM::Dnf, false},
        DetectionCase{"FedoraWithOnlyYum", "fedora", {}, Tools{"yum"}, PM::Yum, false},
        DetectionCase{"AmazonWithNothing", "amzn", {}, Tools{"apt-get"}, PM::Unknown, false},
        DetectionCase{"SledWithZypper", "sled", {}, Tools{"zypper", "apt-get"}, PM::Zypper, false},
        DetectionCase{"MicroOsWithoutZypper", "opensuse-microos", {}, Tools{"dnf"}, PM::Unknown, false},
        // No family from id: the first id_like word with a family decides.
        DetectionCase{"MintLikeUbuntu", "linuxmint", Words{"ubuntu", "debian"}, Tools{"apt-get", "dnf"}, PM::Apt, false},
        DetectionCase{"FirstFamilyWordWins", "custom", Words{"nothing", "suse", "debian"}, Tools{"apt-get", "zypper"}, PM::Zypper, false},
        // Case matters: "Debian" is no family, so the PATH alone decides.
        DetectionCase{"CapitalisedIdHasNoFamily", "Debian", {}, Tools{"apt-get", "yum"}, PM::Unknown, true},
        // No family at all: the PATH alone.
        DetectionCase{"AptAndYumAmbiguous", "", {}, Tools{"apt-get", "yum"}, PM::Unknown, true},
        DetectionCase{"DnfAndYumOneFamily", "", {}, Tools{"dnf", "yum"}, PM::Dnf, false},
        DetectionCase{"OnlyYum", "", {}, Tools{"yum"}, PM::Yum, false},
        DetectionCase{"ZypperAndDnfAmbiguous", "", {}, Tools{"zypper", "dnf"}, PM::Unknown, true},
        DetectionCase{"OnlyZypper", "", {}, Tools{"zypper"}, PM::Zypper, false},
        DetectionCase{"OnlyApt", "", {}, Tools{"apt-get"}, PM::Apt, false},
        DetectionCase{"Nothing", "", {}, Tools{}, PM::Unknown, false}),
    [](const ::testing::TestParamInfo<DetectionCase>& info) { return info.param.name; });

TEST(DetectPackageManagerPathTest, NonExecutableFileIsNotATool) {
  testing::StandInPath path;
  // Were this file counted, apt-get and dnf would be two families and the result Unknown and
  // ambiguous.
  path.AddPlainFile("apt-get");
  path.AddTool("dnf");
  const PackageManagerDetection result = DetectPackageManager("", {});
  EXPECT_EQ(result.package_manager, PackageManager::Dnf);
  EXPECT_FALSE(result.ambiguous);
}

TEST(PackageManagerNameTest, NamesEveryValueAndUnknownOutOfRange) {
  EXPECT_EQ(PackageManagerName(PackageManager::Unknown), "unknown");
  EXPECT_EQ(PackageManagerName(PackageManager::Apt), "apt");
  EXPECT_EQ(PackageManagerName(PackageManager::Dnf), "dnf");
  EXPECT_EQ(PackageManagerName(PackageManager::Yum), "yum");
  EXPECT_EQ(PackageManagerName(PackageManager::Zypper), "zypper");
  EXPECT_EQ(PackageManagerName(static_cast<PackageManager>(5)), "unknown");
  EXPECT_EQ(PackageManagerName(static_cast<PackageManager>(-1)), "unknown");
}

TEST(IsKnownPackageManagerTest, TrueOnlyForTheFourManagers) {
  // Runs past both ends of the range 1 to 4, so 0 and 5, the nearest values outside, are refused
  // too.
  for (int value = -1; value <= 5; ++value) {
    EXPECT_EQ(IsKnownPackageManager(static_cast<PackageManager>(value)), value >= 1 && value <= 4)
        << value;
  }
}

TEST(PackageManagerErrorTest, ExplainsAmbiguityOrAbsence) {
  // A default OsInfo is not ambiguous and gets the first text; setting the flag alone switches to
  // the second.
  OsInfo os;
  EXPECT_EQ(PackageManagerError(os),
            "No supported package manager (apt-get, dnf, yum or zypper) could be determined for "
            "this system.");
  os.package_manager_ambiguous = true;
  EXPECT_EQ(PackageManagerError(os),
            "Multiple package manager families were found in PATH. Fix /etc/os-release or make "
            "only the intended family available on PATH.");
}

}  // namespace
}  // namespace norvex
