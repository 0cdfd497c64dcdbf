// The terminal flow on a host that an earlier run left set up, or half set up: what it
// finds is decided before any command that changes the host, and before any question.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "exec/setup_context.h"
#include "host/os_info.h"
#include "host/package_manager.h"
#include "setup/existing_setup.h"
#include "setup/ops_files.h"
#include "setup/standin_host.h"
#include "terminal/prompt.h"
#include "terminal/terminal_setup.h"
#include "terminal/unattended_options.h"

namespace norvex {
namespace {

constexpr const char kMirror[] = "https://mirror.example.org/Debian_12";

enum class Entry { Unattended, Wizard };

struct ExistingSetupCase {
  const char* name;
  Entry entry;
  bool marker;
  bool admin_config;
  bool director_accepts;
  int status;
  // The tools run, by name, in order; a host that goes on reaches the helper download.
  std::vector<std::string> tools;
};

class ExistingSetupFlow : public ::testing::TestWithParam<ExistingSetupCase> {
 protected:
  void SetUp() override {
    host_.LinkRealTool("apt-get");  // only the package manager's detection looks for it
    if (!IsKnownPackageManager(ReadOsInfo().package_manager)) {
      GTEST_SKIP() << "the flow needs a host whose package manager it knows";
    }
    host_.LinkRealTool("sh");
    host_.LinkRealTool("id");
    host_.AddTool("systemctl", "echo norvex");
    host_.AddTool("curl", "exit 22");
  }

  testing::StandinHost host_;
};

TEST_P(ExistingSetupFlow, IsDecidedBeforeAnythingChanges) {
  const ExistingSetupCase& c = GetParam();
  host_.AddTool("norvex-dir", c.director_accepts ? "exit 0" : "exit 1");
  const std::filesystem::path marker = host_.root() / "lib" / ".catalog-initialized";
  const std::filesystem::path admin = host_.root() / "console" / "admin.conf";
  std::filesystem::create_directories(marker.parent_path());
  std::filesystem::create_directories(admin.parent_path());
  if (c.marker) testing::WriteFile(marker, "");
  if (c.admin_config) testing::WriteFile(admin, "Console {\n}\n");

  SetupContext setup(false);
  UnattendedOptions options;
  options.override_repo_urls = {kMirror};
  std::istringstream answers("");  // the wizard takes every default, if it asks at all
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunTerminalSetup(setup, c.entry == Entry::Wizard ? nullptr : &options,
                                      marker, admin, {out, err}, terminal::PromptInput{answers, -1});
  EXPECT_EQ(status, c.status) << out.str() << err.str();

  std::vector<std::string> tools;
  for (const testing::ToolCall& call : host_.Calls()) tools.push_back(call.argv.front());
  EXPECT_EQ(tools, c.tools);
  EXPECT_EQ(out.str().find("Install tape support?") != std::string::npos,
            c.entry == Entry::Wizard && c.status != kAlreadySetUpExitStatus && c.status != 1)
      << out.str();

  const std::string already = AlreadySetUpMessage(marker, admin) + "\n";
  if (c.status == kAlreadySetUpExitStatus) {
    EXPECT_TRUE(out.str().ends_with(already)) << out.str();
    EXPECT_EQ(err.str(), "");
  } else {
    EXPECT_EQ(out.str().find(already), std::string::npos);
  }
  if (c.admin_config && !c.marker) {
    EXPECT_EQ(err.str(), "Refusing to continue because existing Norvex setup configuration would "
                         "be overwritten: " + admin.string() +
                             ". Move or back up the file(s) and rerun norvex-setup.\n");
  }
  if (c.marker && !c.admin_config && !c.director_accepts) {
    EXPECT_TRUE(err.str().ends_with(
        "The catalog marker exists but the configured catalog could not be validated. Check "
        "PostgreSQL and the Director catalog configuration before retrying.\n"))
        << err.str();
  }
  // Whatever was found stays as it was.
  EXPECT_EQ(std::filesystem::exists(marker), c.marker);
  EXPECT_EQ(std::filesystem::exists(admin), c.admin_config);
}

// The director check reads the unit's user and group and tests the configuration.
const std::vector<std::string> kDirectorCheck = {"systemctl", "systemctl", "norvex-dir"};

std::vector<std::string> Then(std::vector<std::string> first, const std::string& next) {
  first.push_back(next);
  return first;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ExistingSetupFlow,
    ::testing::Values(
        ExistingSetupCase{"set_up", Entry::Unattended, true, true, true, 3, {}},
        ExistingSetupCase{"set_up_wizard", Entry::Wizard, true, true, true, 3, {}},
        ExistingSetupCase{"admin_only", Entry::Unattended, false, true, true, 1, {}},
        ExistingSetupCase{"admin_only_wizard", Entry::Wizard, false, true, true, 1, {}},
        ExistingSetupCase{"marker_only_rejected", Entry::Unattended, true, false, false, 1,
                          kDirectorCheck},
        // A run that failed after the catalog removed its own admin file: retried.
        ExistingSetupCase{"marker_only_accepted", Entry::Unattended, true, false, true, 1,
                          Then(kDirectorCheck, "curl")},
        ExistingSetupCase{"fresh", Entry::Unattended, false, false, true, 1, {"curl"}}),
    [](const ::testing::TestParamInfo<ExistingSetupCase>& info) { return info.param.name; });

}  // namespace
}  // namespace norvex
