#include "setup/service_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/setup_context.h"
#include "setup/standin_host.h"

namespace norvex {
namespace {

using ::testing::ElementsAre;
using norvex::testing::OutputRecorder;
using norvex::testing::StandinHost;
using Argv = std::vector<std::string>;

TEST(ServiceManagerCommands, RunAsSystemctlWithTheirArgumentsInOrder) {
  StandinHost host;
  host.AddTool("systemctl", "[ \"$1\" = is-active ] && { echo inactive; exit 3; }; exit 0");
  const SetupContext setup(false);
  OutputRecorder output;
  EXPECT_EQ(setup.RunCommand(EnableAndStartCommand({"norvex-dir", "norvex-sd", "norvex-fd"})), 0);
  EXPECT_EQ(setup.RunCommand(RestartCommand(kDirectorRestartUnit)), 0);
  EXPECT_EQ(setup.RunCommand(IsActiveCommand(kWebUiProxyUnit), output.Callback()), 3);
  EXPECT_THAT(host.CommandLines(),
              ElementsAre(Argv{"systemctl", "enable", "--now", "norvex-dir", "norvex-sd",
                               "norvex-fd"},
                          Argv{"systemctl", "restart", "norvex-dir"},
                          Argv{"systemctl", "is-active", "norvex-webui-proxy"}));
  EXPECT_THAT(output.lines, ElementsAre(std::pair<std::string, std::string>("inactive", "stdout")));
}

TEST(ServiceManagerCommands, DryRunRunsNothingAndSucceeds) {
  StandinHost host;
  host.AddTool("systemctl", "exit 1");
  const SetupContext setup(true);
  EXPECT_EQ(setup.RunCommand(EnableAndStartCommand({std::string(kPostgresqlUnit)})), 0);
  EXPECT_TRUE(host.Calls().empty());
}

}  // namespace
}  // namespace norvex
