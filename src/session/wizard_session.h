#pragma once
// The web wizard's one shared object: the setup state every connection of one server sees,
// the output history of its steps, and the action lock. The front-end creates it before the
// server starts and hands it to every session (SessionContext::wizard).
//
// Lock order: the action lock first, then the state lock, then the history's own lock. The
// state lock is held only briefly, never while a command runs; the action lock serialises
// "run", "rollback" and "restore_admin_credentials" across sessions.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exec/run_record.h"
#include "session/output_history.h"
#include "session/session_state.h"

namespace norvex {

class WizardSession {
 public:
  // refusal: why no step may run on this host (set up already, or an admin configuration
  // would be overwritten), found when the server started; none lets every step run. Every
  // line the steps show goes to record too, when there is one (see OutputHistory::RecordTo).
  explicit WizardSession(std::optional<std::string> refusal = std::nullopt,
                         RunRecord* record = nullptr)
      : refusal_(std::move(refusal)), record_(record) {
    history_.RecordTo(record);
  }
  WizardSession(const WizardSession&) = delete;
  WizardSession& operator=(const WizardSession&) = delete;

  // Take it before a LockedSessionState, never while holding one.
  std::mutex& ActionLock() { return action_lock_; }
  OutputHistory& History() { return history_; }
  const std::optional<std::string>& ExistingSetupRefusal() const { return refusal_; }

  // Every secret the session knows now: the secrets earlier steps learnt, then the admin
  // password once created.
  std::vector<std::string> KnownSecrets();
  // Adds the non-empty texts to the secrets later steps are redacted with.
  void LearnSecrets(const std::vector<std::string>& secrets);

  // The run record's path; none in a dry run or without a record.
  std::optional<std::string> RecordPath() const;

  // What the program writes to standard error when a signal stops it, as the front-end
  // words it (report(signal), lines ending in newlines); set before the server starts.
  void SetInterruptionReport(std::function<std::string(int signal)> report) {
    interruption_report_ = std::move(report);
  }
  // That report's lines without their newlines; none without a report.
  std::vector<std::string> InterruptionLines(int signal) const;

 private:
  friend class LockedSessionState;

  const std::optional<std::string> refusal_;
  RunRecord* record_ = nullptr;
  std::function<std::string(int)> interruption_report_;
  std::mutex action_lock_;
  std::mutex state_lock_;
  SessionState state_;
  OutputHistory history_;
};

// Holds the wizard's state lock for its lifetime and gives access to its state:
//   { LockedSessionState state(ctx.wizard); state->admin_created = true; }
class LockedSessionState {
 public:
  explicit LockedSessionState(WizardSession& wizard)
      : lock_(wizard.state_lock_), state_(wizard.state_) {}
  LockedSessionState(const LockedSessionState&) = delete;
  LockedSessionState& operator=(const LockedSessionState&) = delete;

  SessionState& operator*() { return state_; }
  SessionState* operator->() { return &state_; }

 private:
  std::unique_lock<std::mutex> lock_;
  SessionState& state_;
};

}  // namespace norvex
