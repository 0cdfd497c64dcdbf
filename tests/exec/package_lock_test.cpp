// The package locks as another process holds them: a forked child takes a real fcntl write
// lock on a file of a private directory, as apt-get and dpkg do on theirs.

#include "exec/package_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"

namespace norvex {
namespace {

using namespace std::chrono_literals;

// A child named "lockholder" holding a write lock on file until released (or for hold,
// whichever comes first).
class LockingChild {
 public:
  // Two pipes tie parent and child together: the child writes to ready once it holds the lock, and
  // ends when release is closed or hold runs out. The constructor returns only after the lock is
  // taken, so a test can look for the holder at once.
  LockingChild(const std::string& file, std::chrono::milliseconds hold) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_NAME, "lockholder");
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      // F_SETLK does not wait: if the file is already locked, the child exits without sending its
      // byte, and the parent's read sees end of file and throws.
      if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      // Closing the parent's end wakes this poll with a hang-up, but only if the child has closed
      // its own copy of that end first. The exit then drops the lock, since fcntl locks go with
      // their process.
      pollfd entry{release[0], POLLIN, 0};
      ::close(release[1]);
      ::poll(&entry, 1, static_cast<int>(hold.count()));
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) throw std::runtime_error("the child took no lock");
    ::close(ready[0]);
  }
  // Waiting for the child means that the lock is gone once the destructor returns.
  ~LockingChild() {
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST(FindLockHolder, NamesTheProcessHoldingAnyOfTheFiles) {
  testing::TempDir dir;
  const std::string free_file = (dir.path() / "free").string();
  const std::string held_file = (dir.path() / "held").string();
  ::close(::open(free_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  EXPECT_FALSE(FindLockHolder({free_file, (dir.path() / "missing").string()}));

  LockingChild child(held_file, 10s);
  // The held file comes last, so the search has to pass over a missing and an unlocked one.
  const std::optional<LockHolder> holder =
      FindLockHolder({(dir.path() / "missing").string(), free_file, held_file});
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->pid, child.pid());
  EXPECT_EQ(LockHolderText(*holder), "lockholder (pid " + std::to_string(child.pid()) + ")");
}

TEST(AwaitFreeLocks, SaysWhoHoldsTheLockAndGoesOnOnceItIsFree) {
  testing::TempDir dir;
  const std::string file = (dir.path() / "lock-frontend").string();
  std::vector<std::string> said;
  const auto say = [&said](std::string_view line) { said.emplace_back(line); };

  AwaitFreeLocks({file}, 5s, say);  // nothing held: no line, no wait
  EXPECT_TRUE(said.empty());

  const auto start = std::chrono::steady_clock::now();
  LockingChild child(file, 600ms);
  AwaitFreeLocks({file}, 5s, say);
  // The clock starts before the fork, so the whole 600 ms hold falls within the measured time; 500
  // ms leaves some slack.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_FALSE(FindLockHolder({file}));
  EXPECT_EQ(said, (std::vector<std::string>{
                      "Waiting for lockholder (pid " + std::to_string(child.pid()) +
                      ") to release the package lock (at most 5 seconds)…"}));
}

TEST(AwaitFreeLocks, FailsNamingTheHolderWhenTheTimeRunsOut) {
  testing::TempDir dir;
  const std::string file = (dir.path() / "lock").string();
  LockingChild child(file, 10s);
  try {
    // The child would hold for 10 s against a limit of 1 s; no function for lines is given, and
    // the wait must do without one.
    AwaitFreeLocks({file}, 1s, {});
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "The package lock is still held by lockholder (pid " + std::to_string(child.pid()) +
                  ") after 1 seconds. Wait until it has finished, then run norvex-setup again.");
  }
}

TEST(AwaitFreeLocksUntil, ReturnsTheHolderLeftAtTheDeadline) {
  testing::TempDir dir;
  const std::string file = (dir.path() / "lock").string();
  {
    // The inner scope ends this child before the next one starts, whose lock attempt on the same
    // file would otherwise fail.
    LockingChild child(file, 10s);
    const std::optional<LockHolder> left =
        AwaitFreeLocksUntil({file}, std::chrono::steady_clock::now() + 300ms);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->pid, child.pid());
  }
  // Here the 300 ms hold ends long before the 5 s deadline, so no holder is left to return.
  LockingChild child(file, 300ms);
  EXPECT_FALSE(AwaitFreeLocksUntil({file}, std::chrono::steady_clock::now() + 5s));
}

}  // namespace
}  // namespace norvex
