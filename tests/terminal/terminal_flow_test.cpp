// The terminal flow driven through streams of the test's own: everything it shows goes
// there, exactly what the program shows on its standard streams.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/program_run.h"
#include "exec/setup_context.h"
#include "host/os_info.h"
#include "host/package_manager.h"
#include "setup/admin_config.h"
#include "setup/catalog.h"
#include "setup/standin_host.h"
#include "terminal/prompt.h"
#include "terminal/terminal_setup.h"
#include "terminal/unattended_options.h"

namespace norvex {
namespace {

constexpr const char kMirror[] = "https://mirror.example.org/Debian_12";

struct FlowRun {
  int status = -1;
  std::string out;
  std::string err;
  std::string standard_out;  // what reached the process's own standard output
  std::string standard_err;
};

// With the program's own marker and admin paths; the runs here touch neither.
FlowRun RunFlow(bool dry_run) {
  SetupContext setup(dry_run);
  UnattendedOptions options;
  options.override_repo_urls = {kMirror};
  std::ostringstream out;
  std::ostringstream err;
  FlowRun run;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  run.status = RunTerminalSetup(setup, &options, kCatalogMarkerPath, DefaultAdminConfigPath(),
                                {out, err});
  run.standard_err = ::testing::internal::GetCapturedStderr();
  run.standard_out = ::testing::internal::GetCapturedStdout();
  run.out = out.str();
  run.err = err.str();
  return run;
}

class TerminalFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.LinkRealTool("apt-get");
    if (!IsKnownPackageManager(ReadOsInfo().package_manager)) {
      GTEST_SKIP() << "the flow needs a host whose package manager it knows";
    }
  }

  testing::StandinHost host_;
};

// The dry unattended flow, from the logo to the final report, through the test's streams
// and nothing through the process's own; and the program itself prints the same.
TEST_F(TerminalFlow, DryRunWritesTheWholeFlowToItsStreamsAsTheProgramDoes) {
  const FlowRun run = RunFlow(true);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standard_out, "");
  EXPECT_EQ(run.standard_err, "");
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Norvex Setup\n\nDetected "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(std::string("\nOverriding repository URL with ") + kMirror + "\n"),
            std::string::npos);
  EXPECT_TRUE(run.out.ends_with(
      "\nSetup complete.\nWebUI username: admin\n"
      "Dry run only: no WebUI admin password was generated.\n"))
      << run.out;

  const testing::ProgramResult program = testing::RunProgram(
      {NORVEX_SETUP_BINARY, "--unattended", "--dry", "--override-repo-url", kMirror});
  EXPECT_EQ(program.exit_code, 0) << program.err;
  // The program's title line comes before the flow.
  const std::size_t title_end = program.out.find('\n');
  ASSERT_NE(title_end, std::string::npos);
  EXPECT_TRUE(program.out.starts_with("Norvex Setup Wizard ")) << program.out;
  EXPECT_EQ(program.out.substr(title_end + 1), run.out);
  EXPECT_EQ(program.err, run.err);
}

// The dry wizard flow with its answers from a string: questions, flow and final report
// through the test's streams only, and what the program shows with the same answers piped.
TEST_F(TerminalFlow, DryWizardAsksAndRunsThroughItsStreamsAsTheProgramDoes) {
  const std::string answers = "no\ncommunity\n";
  SetupContext setup(true);
  std::istringstream in(answers);
  std::ostringstream out;
  std::ostringstream err;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = RunTerminalSetup(setup, nullptr, kCatalogMarkerPath,
                                      DefaultAdminConfigPath(), {out, err},
                                      terminal::PromptInput{in, -1});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(status, 0) << err.str();
  EXPECT_EQ(err.str(), "");
  EXPECT_NE(out.str().find("Install tape support? (yes/no) [yes]: Repository "
                           "(community/subscription) [subscription]: "),
            std::string::npos)
      << out.str();
  EXPECT_TRUE(out.str().ends_with("\nSetup complete.\nWebUI username: admin\n"
                                  "Dry run only: no WebUI admin password was generated.\n"))
      << out.str();

  const testing::ProgramResult program = testing::RunProgram(
      {"/bin/sh", "-c", "printf '" + std::string("no\\ncommunity\\n") + "' | \"$0\" --tui --dry",
       NORVEX_SETUP_BINARY});
  EXPECT_EQ(program.exit_code, 0) << program.err;
  const std::size_t title_end = program.out.find('\n');
  ASSERT_NE(title_end, std::string::npos);
  EXPECT_EQ(program.out.substr(title_end + 1), out.str());
  EXPECT_EQ(program.err, err.str());
}

// A real run whose helper download fails: the download's own error line and the failure
// reach the error stream, the progress the output stream, and the flow stops there.
TEST_F(TerminalFlow, FailureReachesItsErrorStreamAndStopsTheFlow) {
  host_.AddTool("curl", "echo 'curl: (22) The requested URL returned error: 404' >&2; exit 22");
  const FlowRun run = RunFlow(false);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_out, "");
  EXPECT_EQ(run.standard_err, "");
  EXPECT_EQ(run.err,
            "curl: (22) The requested URL returned error: 404\n"
            "Repository helper download failed: " + std::string(kMirror) +
                "/add_norvex_repositories.sh\n");
  EXPECT_TRUE(run.out.ends_with(std::string("\nOverriding repository URL with ") + kMirror +
                                "\nDownloading the Norvex repository helper from " + kMirror +
                                "/add_norvex_repositories.sh.\n"))
      << run.out;
  ASSERT_EQ(host_.Calls().size(), 1u);
  EXPECT_EQ(host_.Calls()[0].argv.front(), "curl");
}

}  // namespace
}  // namespace norvex
