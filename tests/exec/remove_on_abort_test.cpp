// A second signal ends the program from the handler, where no destructor runs: every
// private directory registered for removal goes all the same, several at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "exec/interruption.h"
#include "exec/setup_context.h"
#include "terminal/child_harness.h"

namespace norvex {
namespace {

using testing::ChildProcess;
using testing::MakePipe;
using testing::Pipe;

TEST(RemoveOnAbort, SecondSignalRemovesTheBrowserPageAndEveryScriptDirectory) {
  Pipe paths = MakePipe();
  ChildProcess child(
      [&] {
        const UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        ::dup2(null.Get(), STDERR_FILENO);
      },
      [&] {
        InstallInterruptionHandlers();
        // A page in a private directory, as the browser launcher has one.
        char page_directory[] = "/tmp/norvex-abort-test-XXXXXX";
        if (::mkdtemp(page_directory) == nullptr) return std::string("mkdtemp failed");
        const UniqueFd directory(::open(page_directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const UniqueFd page(::openat(directory.Get(), "setup.html", O_WRONLY | O_CREAT, 0600));
        const RemoveOnAbort page_removal(directory.Get(), page_directory, "setup.html");
        // Two scripts of the setup at once.
        SetupContext setup(false);
        const std::filesystem::path first = setup.CreateTemporaryScript("norvex-abort-test");
        const std::filesystem::path second = setup.CreateTemporaryScript("norvex-abort-test");
        const std::string listed = std::string(page_directory) + "\n" +
                                   first.parent_path().string() + "\n" +
                                   second.parent_path().string() + "\n";
        testing::WriteAllTo(paths.write_end.get(), listed);
        paths.write_end.Close();
        ::raise(SIGINT);
        ::raise(SIGINT);
        return std::string("the second signal did not end the program");
      });
  paths.write_end.Close();
  std::istringstream listed(testing::ReadToEnd(paths.read_end.get()));
  EXPECT_EQ(child.Result(), "");
  std::vector<std::string> directories;
  for (std::string line; std::getline(listed, line);) directories.push_back(line);
  ASSERT_EQ(directories.size(), 3u);
  for (const std::string& directory : directories) {
    EXPECT_TRUE(directory.starts_with("/tmp/norvex-abort-test-")) << directory;
    EXPECT_FALSE(std::filesystem::exists(directory)) << directory;
  }
}

}  // namespace
}  // namespace norvex
