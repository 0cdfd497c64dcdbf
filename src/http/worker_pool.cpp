/*
 * Hands jobs from the owner's thread to workers through a queue guarded by mutex_. A job is queued
 * only when an idle worker is free to take it; otherwise it starts a new thread. A worker that
 * leaves records its id, and the next Run joins it, so finished threads do not pile up.
 */
#include "http/worker_pool.h"

#include <algorithm>
#include <utility>

namespace norvex {

WorkerPool::WorkerPool(std::size_t max_idle, std::chrono::milliseconds linger)
    : max_idle_(max_idle), linger_(linger) {}

WorkerPool::~WorkerPool() { JoinAll(); }

void WorkerPool::Run(std::function<void()> job) {
  ReapEnded();
  std::unique_lock lock(mutex_);
  // Every job handed over is taken by a distinct idle worker before it may leave.
  if (idle_ > handed_over_.size()) {
    // With two idle workers and one job pending, a second job is queued, but a third starts a
    // thread.
    handed_over_.push_back(std::move(job));
    lock.unlock();
    job_waiting_.notify_one();
    return;
  }
  lock.unlock();
  threads_.reserve(threads_.size() + 1);  // so that keeping the started thread cannot throw
  threads_.emplace_back(&WorkerPool::Work, this, std::move(job));
}

void WorkerPool::JoinAll() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  job_waiting_.notify_all();
  // Joined without holding mutex_, which each worker must lock before it can leave.
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  std::lock_guard lock(mutex_);
  ended_.clear();
}

void WorkerPool::Work(std::function<void()> job) {
  std::unique_lock lock(mutex_, std::defer_lock);
  for (;;) {
    job();
    job = nullptr;  // what the job holds is released before the worker waits
    lock.lock();
    if (idle_ >= max_idle_ || stopping_) break;
    ++idle_;
    job_waiting_.wait_for(lock, linger_, [this] { return !handed_over_.empty() || stopping_; });
    --idle_;
    // The queue decides, not the reason for waking: a job handed over just before the timeout or
    // the stop is still run.
    if (handed_over_.empty()) break;
    job = std::move(handed_over_.front());
    handed_over_.pop_front();
    lock.unlock();
  }
  ended_.push_back(std::this_thread::get_id());
}

void WorkerPool::ReapEnded() {
  std::vector<std::thread::id> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(ended_);
  }
  for (std::thread::id id : ended) {
    auto found = std::find_if(threads_.begin(), threads_.end(),
                              [id](const std::thread& thread) { return thread.get_id() == id; });
    // The id is always found, since a thread leaves threads_ only here or in JoinAll, which also
    // clears ended_.
    found->join();
    threads_.erase(found);
  }
}

}  // namespace norvex
