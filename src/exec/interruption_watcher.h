#pragma once
// Runs a function on a thread of its own as soon as a signal is caught, for loops that
// wait elsewhere (the web server's accept loop).

#include <functional>
#include <thread>

#include "base/unique_fd.h"

namespace norvex {

// After a signal the function is called again at this interval until the watcher is
// destroyed: a request made just before the loop started (and cleared by it) is not lost.
inline constexpr int kInterruptionRepeatMs = 200;

class InterruptionWatcher {
 public:
  // Throws std::system_error when the thread or its stop pipe cannot be created.
  explicit InterruptionWatcher(std::function<void()> on_signal);
  InterruptionWatcher(const InterruptionWatcher&) = delete;
  InterruptionWatcher& operator=(const InterruptionWatcher&) = delete;
  // Stops watching (if no signal came) and joins the thread.
  ~InterruptionWatcher();

 private:
  void Watch(const std::function<void()>& on_signal) const;

  UniqueFd stop_read_;
  UniqueFd stop_write_;
  std::thread thread_;
};

}  // namespace norvex
