#include "exec/setup_tool.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace norvex {
namespace {

TEST(SetupToolTest, NamesFollowTheEnumeration) {
  const char* const names[kSetupToolCount] = {
      "bash",       "curl",          "install",  "chown",      "systemctl",
      "su",         "sh",            "apt-get",  "dnf",        "yum",
      "zypper",     "rm",            "postgresql-setup",       "norvex-dir",
      "a2enmod",    "a2ensite",      "a2enflag", "echo",       "openssl",
      "chmod",      "cat",           "getenforce",             "setsebool",
      "xdg-open",   "open",          "sensible-browser",       "rpm",
      "subscription-manager",        "SUSEConnect",            "mkdir",
      "mktemp",     "setfacl",       "ln",       "id"};
  for (int i = 0; i < kSetupToolCount; ++i) {
    EXPECT_EQ(ToolName(static_cast<SetupTool>(i)), names[i]) << i;
  }
  EXPECT_EQ(ToolName(SetupTool::Id), "id");
  EXPECT_EQ(ToolName(SetupTool::SuseConnect), "SUSEConnect");
}

TEST(SetupToolTest, ValuesOutsideTheTableAreRefused) {
  for (const int value : {-1, kSetupToolCount, 1000}) {
    try {
      ToolName(static_cast<SetupTool>(value));
      ADD_FAILURE() << value;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid norvex-setup command tool");
    }
    EXPECT_THROW(ToolInfo(static_cast<SetupTool>(value)), std::invalid_argument);
  }
}

TEST(SetupToolTest, PackageManagerToolsNameTheirManager) {
  EXPECT_EQ(ToolInfo(SetupTool::AptGet).requirement, ToolRequirement::PackageManagerTool);
  EXPECT_EQ(ToolInfo(SetupTool::AptGet).package_manager, PackageManager::Apt);
  EXPECT_EQ(ToolInfo(SetupTool::Dnf).package_manager, PackageManager::Dnf);
  EXPECT_EQ(ToolInfo(SetupTool::Yum).package_manager, PackageManager::Yum);
  EXPECT_EQ(ToolInfo(SetupTool::Zypper).package_manager, PackageManager::Zypper);
}

}  // namespace
}  // namespace norvex
