#include "exec/core_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <stdexcept>

#include "base/error_text.h"

namespace norvex {
namespace {

// Written once at start-up, before any thread or child exists; only read afterwards.
rlimit startup_core_limit{};
bool core_limit_saved = false;

}  // namespace

void DisableCoreDumps() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_CORE, &limit) != 0) {
    throw std::runtime_error("cannot read the core dump limit: " + ErrorText(errno));
  }
  const rlimit none{0, limit.rlim_max};
  if (::setrlimit(RLIMIT_CORE, &none) != 0) {
    throw std::runtime_error("cannot turn off core dumps: " + ErrorText(errno));
  }
  startup_core_limit = limit;
  core_limit_saved = true;
}

bool RestoreStartupCoreLimit() noexcept {
  return !core_limit_saved || ::setrlimit(RLIMIT_CORE, &startup_core_limit) == 0;
}

}  // namespace norvex
