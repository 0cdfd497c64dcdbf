#pragma once
// The stop request of one HTTP server: made by a session (the "close" action) or by the
// program's signal watcher, seen by the accept loop and by every session.

#include <atomic>

#include "base/unique_fd.h"

namespace norvex {

class ServerStop {
 public:
  // Throws std::runtime_error when the wake-up descriptor cannot be made.
  ServerStop();
  ServerStop(const ServerStop&) = delete;
  ServerStop& operator=(const ServerStop&) = delete;

  // Asks the server to stop: the accept loop wakes and leaves, every open session is sent
  // a close frame 1001 "going away" once it is not running a step, and RunHttpServer
  // returns after all of them ended. Safe from any thread and at any time, before the
  // server runs too; it only stores a flag and writes to an eventfd, so it may also be
  // called from a signal handler.
  void Request() noexcept;
  bool Requested() const noexcept { return requested_.load(); }

  // Readable from the first Request on (never drained); the accept loop polls it.
  int WakeFd() const { return wake_.Get(); }

  // Clears a request so the same object can serve again; called by RunHttpServer.
  void Clear();

 private:
  std::atomic<bool> requested_{false};
  UniqueFd wake_;
};

}  // namespace norvex
