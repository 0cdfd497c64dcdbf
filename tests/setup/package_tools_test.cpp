/*
 * Checks the exact arguments of the package manager commands that setup uses. Most tests compare
 * the argument list of a built command without running it. The last one runs commands through
 * SetupContext against tools placed by StandinHost and compares the command lines these received.
 */
#include "setup/package_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "exec/setup_context.h"
#include "setup/standin_host.h"

namespace norvex {
namespace {

using ::testing::ElementsAre;
using norvex::testing::StandinHost;
using Argv = std::vector<std::string>;

TEST(RefreshMetadataCommand, AptAndZypperRefreshDnfAndYumDoNot) {
  const std::optional<SetupCommand> apt = RefreshMetadataCommand(PackageManager::Apt);
  // The optional is dereferenced next, so an empty one has to end the test here. For dnf and yum
  // the empty result is the expected answer.
  ASSERT_TRUE(apt);
  EXPECT_EQ(CommandArgv(*apt), (Argv{"apt-get", "-o", "DPkg::Lock::Timeout=300", "update"}));
  const std::optional<SetupCommand> zypper = RefreshMetadataCommand(PackageManager::Zypper);
  ASSERT_TRUE(zypper);
  EXPECT_EQ(CommandArgv(*zypper),
            (Argv{"zypper", "--non-interactive", "--gpg-auto-import-keys", "refresh"}));
  EXPECT_FALSE(RefreshMetadataCommand(PackageManager::Dnf));
  EXPECT_FALSE(RefreshMetadataCommand(PackageManager::Yum));
}

TEST(RefreshMetadataCommand, UnknownAndInvalidManagersAreRefused) {
  struct Case {
    PackageManager pm;
    const char* message;
  };
  // The cast gives a value with no name to print, so its message ends without one, unlike that of
  // Unknown.
  for (const Case& c : {Case{PackageManager::Unknown, "Unsupported package manager: unknown"},
                        Case{static_cast<PackageManager>(7), "Unsupported package manager"}}) {
    try {
      RefreshMetadataCommand(c.pm);
      // Reached only when nothing was thrown; without it a call that accepts the manager would
      // pass unnoticed.
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// In the yum query format the escaped backslash makes \n two characters, which yum receives as
// they are. The zypper refresh here does not have the key import option that
// RefreshMetadataCommand passes.
TEST(TapeQueryCommands, HaveTheirExactArguments) {
  EXPECT_EQ(CommandArgv(TapeMetadataRefreshCommand(PackageManager::Dnf)),
            (Argv{"dnf", "makecache", "--refresh", "-y"}));
  EXPECT_EQ(CommandArgv(TapeMetadataRefreshCommand(PackageManager::Yum)),
            (Argv{"yum", "makecache", "-y"}));
  EXPECT_EQ(CommandArgv(TapeMetadataRefreshCommand(PackageManager::Zypper)),
            (Argv{"zypper", "--non-interactive", "refresh"}));
  EXPECT_THROW(TapeMetadataRefreshCommand(PackageManager::Apt), std::invalid_argument);
  EXPECT_EQ(CommandArgv(TapeAvailabilityQueryCommand(PackageManager::Yum)),
            (Argv{"yum", "--quiet", "repoquery", "--qf", "%{name}\\n", "mt-st", "mtx", "-y"}));
  EXPECT_EQ(CommandArgv(ZypperMtxSearchCommand()),
            (Argv{"zypper", "--non-interactive", "search", "--match-exact", "--type", "package",
                  "mtx"}));
}

// The query format reaches rpm as one argument ending in a real line feed, and apt-get
// alone gets the non-interactive front-end.
TEST(PackageToolCommands, ReachTheToolsAsSeparateArguments) {
  StandinHost host;
  host.AddTool("rpm");
  // The second argument is a shell test that decides the tool's exit status. A wrong
  // DEBIAN_FRONTEND therefore shows up as a result other than 0 from RunCommand below.
  host.AddTool("apt-get", "[ \"$DEBIAN_FRONTEND\" = noninteractive ]");
  host.AddTool("dnf", "[ -z \"$DEBIAN_FRONTEND\" ]");
  const SetupContext setup(false);
  EXPECT_EQ(setup.RunCommand(InstalledPackagesQueryCommand()), 0);
  // The name with a space would arrive as two arguments if the command went through a shell
  // unquoted; the list below expects "a b" in one piece.
  EXPECT_EQ(setup.RunCommand(PackageInstallCommand(PackageManager::Apt, {"a b", "c"})), 0);
  EXPECT_EQ(setup.RunCommand(PackageInstallCommand(PackageManager::Dnf, {"d"})), 0);
  EXPECT_THAT(host.CommandLines(),
              ElementsAre(Argv{"rpm", "-qa", "--qf", "%{NAME}\n"},
                          Argv{"apt-get", "-o", "DPkg::Lock::Timeout=300", "install", "-y", "a b", "c", "-o", "APT::Status-Fd=3"},
                          Argv{"dnf", "install", "-y", "d"}));
}

}  // namespace
}  // namespace norvex
