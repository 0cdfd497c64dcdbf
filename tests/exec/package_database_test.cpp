/*
 * Feeds dpkg status text, alone and then together with an updates directory, to the two checks for
 * unfinished package work, changing one input at a time in the second so that either source is
 * seen to be enough by itself.
 */
#include "exec/package_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"

namespace norvex {
namespace {

TEST(UnfinishedDpkgPackages, ListsThePackagesNotInAFinalState) {
  // In these cases the last word of Status tells: installed and config-files are final, even after
  // hold, the others are not. The unpacked line ends in CR LF and still counts, and the result
  // keeps the order of the text.
  const std::string status =
      "Package: done\nStatus: install ok installed\nVersion: 1\n\n"
      "Package: gone\nStatus: deinstall ok config-files\n\n"
      "Package: norvex-director\nStatus: install ok half-configured\n\n"
      "Package: unpacked-one\nStatus: install ok unpacked\r\n\n"
      "Package: waiting\nStatus: install ok triggers-pending\n\n"
      "Package: broken\nStatus: install reinstreq half-installed\n\n"
      "Package: hold\nStatus: hold ok installed\n";
  EXPECT_EQ(UnfinishedDpkgPackages(status),
            (std::vector<std::string>{"norvex-director", "unpacked-one", "waiting", "broken"}));
  EXPECT_TRUE(UnfinishedDpkgPackages("").empty());
}

TEST(DpkgDatabaseUnfinished, AnUnfinishedPackageOrAJournalEntry) {
  testing::TempDir dir;
  const std::string status = (dir.path() / "status").string();
  const std::filesystem::path updates = dir.path() / "updates";
  std::filesystem::create_directory(updates);
  std::ofstream(status) << "Package: a\nStatus: install ok installed\n";
  EXPECT_FALSE(DpkgDatabaseUnfinished(status, updates.string()));
  // A missing status file with an empty updates directory counts as finished.
  EXPECT_FALSE(DpkgDatabaseUnfinished((dir.path() / "missing").string(), updates.string()));

  std::ofstream(updates / "0001") << "Package: a\n";
  EXPECT_TRUE(DpkgDatabaseUnfinished(status, updates.string()));
  // Removed first, so that the unpacked package alone must give the next true.
  std::filesystem::remove(updates / "0001");

  std::ofstream(status, std::ios::app) << "\nPackage: b\nStatus: install ok unpacked\n";
  EXPECT_TRUE(DpkgDatabaseUnfinished(status, updates.string()));
}

}  // namespace
}  // namespace norvex
