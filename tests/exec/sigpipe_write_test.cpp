#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "base/unique_fd.h"
#include "exec/process_runner.h"

namespace norvex {
namespace {

struct TestPipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

TestPipe OpenPipe() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return TestPipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

bool SigpipePending() {
  sigset_t pending;
  EXPECT_EQ(sigpending(&pending), 0);
  return sigismember(&pending, SIGPIPE) == 1;
}

bool SigpipeBlocked() {
  sigset_t mask;
  EXPECT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &mask), 0);
  return sigismember(&mask, SIGPIPE) == 1;
}

TEST(WriteAllIgnoringSigpipeTest, WritesEverything) {
  TestPipe pipe = OpenPipe();
  const std::string data = "hello\nworld";
  EXPECT_EQ(WriteAllIgnoringSigpipe(pipe.write_end.Get(), data.data(), data.size()), 0);
  pipe.write_end.Reset();
  std::string received(64, '\0');
  const ssize_t n = ::read(pipe.read_end.Get(), received.data(), received.size());
  ASSERT_GT(n, 0);
  received.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(received, data);
}

TEST(WriteAllIgnoringSigpipeTest, BrokenPipeIsAnErrorNumberNotASignal) {
  TestPipe pipe = OpenPipe();
  pipe.read_end.Reset();
  const std::string data(100, 'x');
  EXPECT_EQ(WriteAllIgnoringSigpipe(pipe.write_end.Get(), data.data(), data.size()), EPIPE);
  // Still alive, the raised signal was taken off and the mask is as before.
  EXPECT_FALSE(SigpipePending());
  EXPECT_FALSE(SigpipeBlocked());
}

TEST(WriteAllIgnoringSigpipeTest, SigpipeAlreadyPendingIsLeftToTheCaller) {
  sigset_t sigpipe_only;
  sigset_t old_mask;
  sigemptyset(&sigpipe_only);
  sigaddset(&sigpipe_only, SIGPIPE);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &sigpipe_only, &old_mask), 0);
  ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);
  ASSERT_TRUE(SigpipePending());

  TestPipe pipe = OpenPipe();
  pipe.read_end.Reset();
  EXPECT_EQ(WriteAllIgnoringSigpipe(pipe.write_end.Get(), "x", 1), EPIPE);
  EXPECT_TRUE(SigpipePending());
  EXPECT_TRUE(SigpipeBlocked());

  const timespec no_wait{0, 0};
  EXPECT_EQ(sigtimedwait(&sigpipe_only, nullptr, &no_wait), SIGPIPE);
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &old_mask, nullptr), 0);
}

TEST(WriteAllIgnoringSigpipeTest, OtherWriteErrorsAreReturned) {
  EXPECT_EQ(WriteAllIgnoringSigpipe(-1, "x", 1), EBADF);
  EXPECT_FALSE(SigpipeBlocked());
}

}  // namespace
}  // namespace norvex
