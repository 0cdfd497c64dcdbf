#include "setup/service_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/session_context.h"
#include "setup/ops_captured_output.h"
#include "setup/ops_files.h"
#include "setup/ops_step_events.h"
#include "setup/standin_host.h"
#include "terminal/terminal_step_io.h"
#include "session/step_table.h"

namespace norvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using norvex::testing::CapturedOutput;
using norvex::testing::RunStepWithoutRequest;
using norvex::testing::StandinHost;
using norvex::testing::StepRun;
using Lines = std::vector<std::vector<std::string>>;

// The terminal flow's service check: the operation on the terminal's StepIo.
bool TerminalServiceCheck(SetupContext& setup, PackageManager pm, bool with_webui) {
  terminal::TerminalStepIo io(setup, terminal::StandardStreams());
  return CheckServices(io, pm, with_webui) == 0;
}

Lines IsActiveCalls(const std::vector<std::string>& services) {
  Lines calls;
  for (const std::string& service : services) calls.push_back({"systemctl", "is-active", service});
  return calls;
}

// systemctl is-active answers "active" except for the named unit.
std::string SystemctlWithInactive(const std::string& inactive) {
  return "if [ \"$2\" = '" + inactive + "' ]; then echo inactive; exit 3; fi; echo active";
}

StepRun RunSmokeTest(bool dry_run) { return RunStepWithoutRequest(&SmokeTest, dry_run); }

const std::vector<std::string> kAptServices{"norvex-director", "norvex-storage",
                                            "norvex-filedaemon", "norvex-webui-proxy", "apache2"};

TEST(CheckedServiceNames, CoreServicesThenProxyAndWebServer) {
  EXPECT_EQ(CheckedServiceNames(PackageManager::Apt, true), kAptServices);
  EXPECT_THAT(CheckedServiceNames(PackageManager::Dnf, true),
              ElementsAre("norvex-dir", "norvex-sd", "norvex-fd", "norvex-webui-proxy", "httpd"));
  EXPECT_THAT(CheckedServiceNames(PackageManager::Zypper, false),
              ElementsAre("norvex-dir", "norvex-sd", "norvex-fd"));
}

TEST(SmokeTest, AllActiveOnAnAptHost) {
  StandinHost host;
  host.AddTool("apt-get");
  host.AddTool("systemctl", "echo active");
  const StepRun run = RunSmokeTest(false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(host.CommandLines(), IsActiveCalls(kAptServices));
  std::vector<std::string> expected;
  for (const std::string& service : kAptServices) {
    expected.push_back("$ systemctl is-active " + service);
    expected.push_back("active");
  }
  expected.push_back("Required Norvex services are active.");
  EXPECT_EQ(run.lines, expected);
}

// The first inactive unit fails the step and ends the checks, the web server included.
TEST(SmokeTest, StopsAtTheFirstInactiveService) {
  struct Case {
    std::string inactive;
    std::vector<std::string> checked;
  };
  const Case cases[] = {
      {"norvex-storage", {"norvex-director", "norvex-storage"}},
      {"apache2", kAptServices},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inactive);
    StandinHost host;
    host.AddTool("apt-get");
    host.AddTool("systemctl", SystemctlWithInactive(c.inactive));
    const StepRun run = RunSmokeTest(false);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(host.CommandLines(), IsActiveCalls(c.checked));
    EXPECT_EQ(run.lines.back(), "inactive");
  }
}

TEST(SmokeTest, DryRunPreviewsEveryCheckAndSucceeds) {
  StandinHost host;
  host.AddTool("apt-get");
  const StepRun run = RunSmokeTest(true);
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> expected;
  for (const std::string& service : kAptServices) {
    expected.push_back("$ systemctl is-active " + service);
    expected.push_back("[preview] dry run: command not executed.");
  }
  expected.push_back("Required Norvex services are active.");
  EXPECT_EQ(run.lines, expected);
  EXPECT_THAT(host.CommandLines(), IsEmpty());
}

TEST(TerminalServiceCheck, ChecksTheWebUiServicesOnlyWhenInstalled) {
  for (bool with_webui : {false, true}) {
    SCOPED_TRACE(with_webui);
    StandinHost host;
    host.AddTool("systemctl", "echo active");
    SetupContext setup(false);
    CapturedOutput captured;
    EXPECT_TRUE(TerminalServiceCheck(setup, PackageManager::Dnf, with_webui));
    std::vector<std::string> services{"norvex-dir", "norvex-sd", "norvex-fd"};
    if (with_webui) {
      services.push_back("norvex-webui-proxy");
      services.push_back("httpd");
    }
    EXPECT_EQ(host.CommandLines(), IsActiveCalls(services));
    std::string out;
    for (std::size_t i = 0; i < services.size(); ++i) out += "active\n";
    EXPECT_EQ(captured.Out(), out);
    EXPECT_EQ(captured.Err(), "");
  }
}

TEST(TerminalServiceCheck, NamesTheFirstInactiveService) {
  StandinHost host;
  host.AddTool("systemctl", SystemctlWithInactive("norvex-sd"));
  SetupContext setup(false);
  CapturedOutput captured;
  EXPECT_FALSE(TerminalServiceCheck(setup, PackageManager::Zypper, true));
  EXPECT_EQ(host.CommandLines(), IsActiveCalls({"norvex-dir", "norvex-sd"}));
  EXPECT_EQ(captured.Err(), "Command failed (exit 3): systemctl is-active norvex-sd\n");
}

TEST(TerminalServiceCheck, DryRunPreviewsAndSucceeds) {
  StandinHost host;
  SetupContext setup(true);
  CapturedOutput captured;
  EXPECT_TRUE(TerminalServiceCheck(setup, PackageManager::Apt, false));
  EXPECT_EQ(captured.Out(),
            "[preview] systemctl is-active norvex-director\n"
            "[preview] systemctl is-active norvex-storage\n"
            "[preview] systemctl is-active norvex-filedaemon\n");
  EXPECT_THAT(host.CommandLines(), IsEmpty());
}

}  // namespace
}  // namespace norvex
