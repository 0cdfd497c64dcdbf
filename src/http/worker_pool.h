#pragma once
// The server's worker threads: a job runs on a worker left idle by an earlier job, or on a
// new thread when none is idle. A finished worker waits a while for the next job, so that
// a stream of short connections does not create and tear down one thread each.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace norvex {

class WorkerPool {
 public:
  // At most max_idle workers wait for a job at a time; one that waited `linger` in vain ends.
  WorkerPool(std::size_t max_idle, std::chrono::milliseconds linger);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // JoinAll.
  ~WorkerPool();

  // Runs `job` (which must not throw) on an idle worker or on a new thread. Throws
  // std::system_error when no worker is idle and no thread can be started. Called from the
  // owner's thread only.
  void Run(std::function<void()> job);

  // Wakes the idle workers, waits until every job has returned and joins every thread.
  // The pool takes no job afterwards.
  void JoinAll();

 private:
  void Work(std::function<void()> job);
  // Joins the threads that ended on their own.
  void ReapEnded();

  const std::size_t max_idle_;
  const std::chrono::milliseconds linger_;
  std::vector<std::thread> threads_;  // touched by the owner's thread only

  std::mutex mutex_;
  std::condition_variable job_waiting_;
  std::deque<std::function<void()>> handed_over_;  // jobs given to idle workers, not yet taken
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread::id> ended_;  // workers that left, to be joined
};

}  // namespace norvex
