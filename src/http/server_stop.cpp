#include "http/server_stop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/error_text.h"

namespace norvex {

ServerStop::ServerStop() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_.Valid()) {
    throw std::runtime_error("eventfd: " + ErrorText(errno));
  }
}

void ServerStop::Request() noexcept {
  const int saved_errno = errno;
  requested_.store(true);
  const std::uint64_t one = 1;
  // Fails only when the counter is already huge, and then it is readable anyway.
  [[maybe_unused]] ssize_t written = ::write(wake_.Get(), &one, sizeof one);
  errno = saved_errno;
}

void ServerStop::Clear() {
  std::uint64_t count = 0;
  while (::read(wake_.Get(), &count, sizeof count) > 0) {
  }
  requested_.store(false);
}

}  // namespace norvex
