#pragma once
// The setup progress shared by every web session of this process, and its two locks.
//
// Lock order: the action lock first, then the state lock. The state lock is held only
// briefly, never while a command runs; the action lock serialises "run", "rollback" and
// "restore_admin_credentials" across sessions.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "setup/tape_support.h"

namespace norvex {

struct SessionState {
  std::set<std::string> completed;  // steps that succeeded outside a dry run
  bool finished = false;            // "smoke_test" succeeded

  // Written by the admin step when it has created the admin configuration.
  std::string admin_password;
  bool admin_created = false;
  std::uint64_t admin_file_device = 0;
  std::uint64_t admin_file_inode = 0;

  // Secrets learnt by earlier steps (the subscription login and password), kept so that
  // every later line is redacted with them; never shortened.
  std::vector<std::string> learnt_secrets;

  // The package choices of the latest run of "packages", as it was asked for: a request
  // with other choices does not follow that run.
  std::optional<TapeSupportOptions> packages_run_choices;

  // Package choices recorded when "packages" succeeded.
  bool tape_support = true;
  bool allow_tape_repositories = false;
  bool choices_recorded = false;
};

// Holds the state lock for its lifetime and gives access to the process-wide state:
//   { LockedSessionState state; state->admin_created = true; }
class LockedSessionState {
 public:
  LockedSessionState();
  LockedSessionState(const LockedSessionState&) = delete;
  LockedSessionState& operator=(const LockedSessionState&) = delete;

  SessionState& operator*() { return state_; }
  SessionState* operator->() { return &state_; }

 private:
  std::unique_lock<std::mutex> lock_;
  SessionState& state_;
};

// The action lock; take it before a LockedSessionState, never while holding one.
std::mutex& SessionActionLock();

}  // namespace norvex
