/*
 * A thread sleeps in poll on the interruption pipe and a private stop pipe, and calls back
 * repeatedly from the first signal until destruction closes the stop pipe.
 */
#include "exec/interruption_watcher.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "exec/child_process.h"
#include "exec/interruption.h"

namespace norvex {

InterruptionWatcher::InterruptionWatcher(std::function<void()> on_signal) {
  Pipe pipe = MakePipe();  // above the standard descriptors, as the wake pipe
  stop_read_ = std::move(pipe.read_end);
  stop_write_ = std::move(pipe.write_end);
  // Started last, because Watch uses stop_read_ at once.
  thread_ = std::thread([this, on_signal = std::move(on_signal)] { Watch(on_signal); });
}

InterruptionWatcher::~InterruptionWatcher() {
  stop_write_.Reset();  // the reader sees end of file
  thread_.join();
}

void InterruptionWatcher::Watch(const std::function<void()>& on_signal) const {
  bool signalled = false;
  for (;;) {
    // After a signal, -1 makes poll skip the interruption pipe, which stays readable and would cut
    // short the 200 ms pause.
    std::array<pollfd, 2> entries{pollfd{signalled ? -1 : InterruptionFd(), POLLIN, 0},
                                  pollfd{stop_read_.Get(), POLLIN, 0}};
    const int ready = ::poll(entries.data(), entries.size(),
                             signalled ? kInterruptionRepeatMs : -1);
    if (ready < 0 && errno == EINTR) continue;
    // Checked before the signal, so that no call follows once the stop is seen.
    if (ready < 0 || entries[1].revents != 0) return;
    if (InterruptionSignal() != 0) {
      signalled = true;
      on_signal();
    }
  }
}

}  // namespace norvex
