// The advice after an interrupted package manager, from dpkg's files and its lock as the
// test makes them in a private directory.

#include "app/interruption_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace norvex {
namespace {

class AdviceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "norvex-advice-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::create_directory(dir_ / "updates");
    std::ofstream(dir_ / "status") << "Package: a\nStatus: install ok installed\n";
    lock_ = (dir_ / "lock-frontend").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Advice(SetupTool tool) const {
    return PackageManagerAdvice(tool, {lock_}, (dir_ / "status").string(),
                                (dir_ / "updates").string());
  }

  std::filesystem::path dir_;
  std::string lock_;
};

constexpr const char* kRepair =
    "The package manager was interrupted. Repair its state with \"dpkg --configure -a\" before "
    "running norvex-setup again.\n";

TEST_F(AdviceFiles, AptGetGetsTheRepairOnlyWhenTheDatabaseIsUnfinished) {
  EXPECT_EQ(Advice(SetupTool::AptGet), "");
  std::ofstream(dir_ / "status", std::ios::app) << "\nPackage: b\nStatus: install ok half-configured\n";
  EXPECT_EQ(Advice(SetupTool::AptGet), kRepair);
  // The other package managers' own checks are always named.
  EXPECT_NE(Advice(SetupTool::Dnf).find("\"dnf check\""), std::string::npos);
}

// While dpkg still holds the lock, repairing would fail on it: the advice names the holder
// and says to wait.
TEST_F(AdviceFiles, AHeldLockIsNamedInsteadOfARepairThatWouldFail) {
  std::ofstream(dir_ / "status", std::ios::app) << "\nPackage: b\nStatus: install ok unpacked\n";
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_NAME, "dpkg");
    const int fd = ::open(lock_.c_str(), O_RDWR | O_CREAT, 0600);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  const std::string advice = Advice(SetupTool::AptGet);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(advice, "The package manager is still at work: dpkg (pid " + std::to_string(child) +
                        ") holds the package lock. Once it has ended, run \"dpkg --audit\", and "
                        "\"dpkg --configure -a\" if it lists anything, before running "
                        "norvex-setup again.\n");
}

}  // namespace
}  // namespace norvex
