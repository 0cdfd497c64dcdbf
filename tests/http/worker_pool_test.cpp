// The server's worker threads, observed through the kernel's thread ids and the process's
// task list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "http/echo_server_fixture.h"
#include "http/worker_pool.h"

namespace norvex {
namespace {

constexpr std::chrono::hours kForever{1};
constexpr std::chrono::milliseconds kShortLinger{50};

int Threads() { return testing::CountEntries("/proc/self/task"); }

// The thread count before a pool starts; ThreadSanitizer's runtime starts a thread of its
// own with the process's first thread, so one is started and joined first.
int ThreadsBefore() {
  std::thread([] {}).join();
  return Threads();
}

bool Eventually(const std::function<bool()>& condition) {
  auto give_up = std::chrono::steady_clock::now() + testing::kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Jobs that each wait until `count` of them run at once: they all complete only when the
// pool runs them side by side.
class Gathering {
 public:
  explicit Gathering(int count) : count_(count) {}

  std::function<void()> Job() {
    return [this] {
      std::unique_lock lock(mutex_);
      ++arrived_;
      changed_.notify_all();
      if (!changed_.wait_for(lock, testing::kPatience, [this] { return arrived_ >= count_; })) {
        gave_up_ = true;
      }
      ++left_;
      changed_.notify_all();
    };
  }

  // Whether all of them ran at once and returned.
  bool AllMetAndLeft() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, testing::kPatience, [this] { return left_ >= count_; });
    return left_ >= count_ && !gave_up_;
  }

 private:
  const int count_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  int left_ = 0;
  bool gave_up_ = false;
};

TEST(WorkerPool, AJobAfterAFinishedOneRunsOnAThreadAlreadyThere) {
  constexpr int kJobs = 20;
  WorkerPool pool(4, kForever);
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<pid_t> thread_ids;
  for (int i = 0; i < kJobs; ++i) {
    pool.Run([&] {
      std::lock_guard lock(mutex);
      thread_ids.push_back(::gettid());
      finished.notify_all();
    });
    std::unique_lock lock(mutex);
    const std::size_t ran = i + 1;
    ASSERT_TRUE(finished.wait_for(lock, testing::kPatience, [&] { return thread_ids.size() == ran; }));
  }
  // Kernel thread ids are not handed out again soon, so a repeat is a reused thread.
  std::set<pid_t> distinct(thread_ids.begin(), thread_ids.end());
  EXPECT_LT(distinct.size(), thread_ids.size());
}

TEST(WorkerPool, JobsRunSideBySideAndNoMoreThanTheIdleLimitWait) {
  constexpr int kSideBySide = 6;
  constexpr std::size_t kMaxIdle = 2;
  const int before = ThreadsBefore();
  WorkerPool pool(kMaxIdle, kForever);
  Gathering first(kSideBySide);
  for (int i = 0; i < kSideBySide; ++i) pool.Run(first.Job());
  ASSERT_TRUE(first.AllMetAndLeft());
  EXPECT_TRUE(Eventually([&] { return Threads() == before + static_cast<int>(kMaxIdle); }))
      << Threads() - before << " workers left";

  // The two idle workers take two of the next jobs; the others need threads of their own.
  Gathering second(kSideBySide);
  for (int i = 0; i < kSideBySide; ++i) pool.Run(second.Job());
  EXPECT_TRUE(second.AllMetAndLeft());
}

TEST(WorkerPool, AnIdleWorkerEndsAfterTheLinger) {
  constexpr int kSideBySide = 3;
  const int before = ThreadsBefore();
  WorkerPool pool(kSideBySide, kShortLinger);
  Gathering jobs(kSideBySide);
  for (int i = 0; i < kSideBySide; ++i) pool.Run(jobs.Job());
  ASSERT_TRUE(jobs.AllMetAndLeft());
  EXPECT_TRUE(Eventually([&] { return Threads() == before; })) << Threads() - before << " left";
  // Ended workers are joined, and the pool still starts new ones.
  std::atomic<bool> ran{false};
  pool.Run([&] { ran = true; });
  EXPECT_TRUE(Eventually([&] { return ran.load(); }));
}

TEST(WorkerPool, JoinAllWakesIdleWorkersAndWaitsForRunningJobs) {
  const int before = ThreadsBefore();
  std::atomic<bool> slow_job_returned{false};
  {
    WorkerPool pool(4, kForever);
    std::atomic<bool> quick_job_returned{false};
    pool.Run([&] { quick_job_returned = true; });
    ASSERT_TRUE(Eventually([&] { return quick_job_returned.load(); }));
    pool.Run([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      slow_job_returned = true;
    });
  }
  EXPECT_TRUE(slow_job_returned.load());
  EXPECT_EQ(Threads(), before);
}

}  // namespace
}  // namespace norvex
