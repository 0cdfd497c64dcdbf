/*
 * Sets the umask, then the dumpable flag, then the core limit of the running process.
 */
#include "app/process_hardening.h"

#include <sys/prctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>

#include "exec/core_limit.h"
#include "base/error_text.h"

namespace norvex {
namespace {

// Takes write permission from group and others: 0666 becomes 0644.
constexpr mode_t kProgramUmask = 022;

}  // namespace

void HardenProcess() {
  ::umask(kProgramUmask);
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    throw std::runtime_error("cannot make the process non-dumpable: " + ErrorText(errno));
  }
  DisableCoreDumps();
}

}  // namespace norvex
