#include "session/session_actions.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "http/server_stop.h"
#include "http/ws_codec.h"
#include "session/controller.h"
#include "session/events.h"
#include "session/output_history.h"
#include "session/output_history_action.h"
#include "session/protocol.h"
#include "session/created_admin_config.h"
#include "session/session_state.h"
#include "session/session_step_io.h"
#include "session/step_table.h"
#include "session/tape_request.h"
#include "session/web_run.h"
#include "setup/admin_config.h"
#include "setup/tape_support.h"

namespace norvex {

namespace {

using Clock = std::chrono::steady_clock;

// How often a "run" waiting for its turn looks whether the action lock is free.
constexpr std::chrono::milliseconds kTurnPollInterval{100};

bool SameChoices(const SessionState& state, const TapeSupportOptions& choices) {
  return state.choices_recorded && state.tape_support == choices.tape_support &&
         state.allow_tape_repositories == choices.allow_tape_repositories;
}

// A step that already succeeded in this installation is answered from the state without
// running it again, the admin step too: its log so far, then "done". Returns whether it was
// answered.
bool AnswerCompletedStep(WsCodec& codec, const std::string& step, json_t* request) {
  std::string refusal;
  {
    LockedSessionState state;
    if (!state->completed.contains(step)) return false;
    if (step == "packages") {
      try {
        if (!SameChoices(*state, ParseTapeOptions(request))) refusal = kPackageChoicesFixed;
      } catch (const std::exception& error) {
        refusal = error.what();
      }
    }
  }
  if (!refusal.empty()) {
    SendError(codec, step, refusal);
    return true;
  }
  if (const auto history = SessionOutputHistory().StepHistory(step)) {
    SendEndedStepHistory(codec, *history);
  }
  SendJson(codec, DoneEvent(step, 0).release());
  return true;
}

// The tape choices a "packages" request asks for; none for another step, or for choices the
// step itself refuses in its turn.
std::optional<TapeSupportOptions> RequestedPackageChoices(const std::string& step,
                                                          json_t* request) {
  if (step != "packages") return std::nullopt;
  try {
    return ParseTapeOptions(request);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Whether the request is answered by the latest run of its step: a "packages" request only
// when it asks for that run's choices; otherwise it waits for its turn and is answered as
// the step's state says (refused once the packages are installed).
bool AnsweredByItsStepsRun(const std::string& step,
                           const std::optional<TapeSupportOptions>& choices) {
  if (step != "packages") return true;
  LockedSessionState state;
  return choices && choices == state->packages_run_choices;
}

// Takes the action lock for a run of step, unless a run of that step is under way, or began
// while this request waited for its turn: then that run is this request's answer, followed
// on this connection, so that two browsers asking for the same step at once see one run.
// arrived_after is the latest run when the request arrived. Returns whether the lock was
// taken.
bool TakeTurnOrFollow(WsCodec& codec, const SessionContext& ctx, const std::string& step,
                      const std::optional<TapeSupportOptions>& choices,
                      std::uint64_t arrived_after,
                      std::unique_lock<std::mutex>& action) {
  const OutputHistory& history = SessionOutputHistory();
  const auto answering_run = [&] {
    auto run = history.RunOfStep(step, arrived_after);
    return run && AnsweredByItsStepsRun(step, choices) ? run : std::nullopt;
  };
  std::uint64_t wake_after = arrived_after;
  for (;;) {
    if (codec.SendFailed() || ServerStopping(ctx)) return false;
    if (const auto run = answering_run()) {
      FollowStepRun(codec, ctx, *run);
      return false;
    }
    if (action.try_lock()) {
      // A run of the step may have begun and ended since the look above.
      const auto run = answering_run();
      if (!run) return true;
      action.unlock();
      FollowStepRun(codec, ctx, *run);
      return false;
    }
    if (const auto start = history.WaitForRunAfter(wake_after, Clock::now() + kTurnPollInterval)) {
      wake_after = start->cursor.run_id;
    }
  }
}

void RecordSucceededStep(const std::string& step, json_t* request) {
  TapeSupportOptions choices;
  if (step == "packages") choices = ParseTapeOptions(request);
  LockedSessionState state;
  state->completed.insert(step);
  if (step == "packages") {
    state->tape_support = choices.tape_support;
    state->allow_tape_repositories = choices.allow_tape_repositories;
    state->choices_recorded = true;
  }
  if (step == "smoke_test") state->finished = true;
}

void ForgetProgress(SessionState& state) {
  state.completed.clear();
  state.finished = false;
  state.admin_password.clear();
  state.admin_created = false;
  state.admin_file_device = 0;
  state.admin_file_inode = 0;
  state.choices_recorded = false;
}

// Removes the admin configuration this process created, if it is still exactly that file.
// Sends the error and returns false when it could not be removed.
bool RemoveCreatedAdminConfig(WsCodec& codec, const SessionContext& ctx,
                              const std::string& password) {
  int exit_code = 0;
  try {
    VerifyAdminConfigUnchanged(ctx.admin_config_path, password);
    exit_code = web::Run(AdminConfigRemoveCommand(ctx.admin_config_path), codec, ctx,
                         KnownSessionSecrets());
  } catch (const std::exception& error) {
    SendError(codec, "rollback", std::string(kRollbackRemoveFailed) + error.what());
    return false;
  }
  if (exit_code != 0) {
    SendError(codec, "rollback",
              "Could not remove the wizard-created admin configuration (exit " +
                  std::to_string(exit_code) + "). Retry rollback.");
    return false;
  }
  return true;
}

}  // namespace

void RunAction(WsCodec& codec, json_t* request, const SessionContext& ctx) {
  const std::string step = RequestText(request, "step");
  if (!IsSetupStep(step)) {
    SendError(codec, step, kUnknownSetupStep);
    return;
  }
  const std::optional<TapeSupportOptions> choices = RequestedPackageChoices(step, request);
  std::unique_lock action(SessionActionLock(), std::defer_lock);
  if (!TakeTurnOrFollow(codec, ctx, step, choices, SessionOutputHistory().LastRunId(), action)) {
    return;
  }
  if (ServerStopping(ctx)) return;
  const bool dry_run = ctx.setup.IsDryRun();
  if (!dry_run && AnswerCompletedStep(codec, step, request)) return;
  if (step == "packages") {
    LockedSessionState state;
    state->packages_run_choices = choices;
  }

  OutputHistoryRun history(step);
  int exit_code = 0;
  try {
    exit_code = RunStep(codec, step, request, ctx);
  } catch (const std::exception& error) {
    history.Finish(RenderEvent(ErrorEvent(step, error.what()).get()));
    if (!codec.SendFailed()) SendError(codec, step, error.what());
    return;
  }
  if (exit_code == 0 && !dry_run) RecordSucceededStep(step, request);
  history.Finish(RenderEvent(DoneEvent(step, exit_code).get()));
  SendJson(codec, DoneEvent(step, exit_code).release());
}

void RollbackAction(WsCodec& codec, const SessionContext& ctx) {
  std::lock_guard action(SessionActionLock());
  if (ServerStopping(ctx)) return;
  bool admin_created = false;
  std::string password;
  {
    LockedSessionState state;
    admin_created = state->admin_created;
    password = state->admin_password;
  }
  const bool dry_run = ctx.setup.IsDryRun();
  if (dry_run) {
    SendOutput(codec, kRollbackDryRunNotice, {});
  } else if (admin_created && !RemoveCreatedAdminConfig(codec, ctx, password)) {
    return;  // the state stays as it is, so the rollback can be retried
  }
  {
    LockedSessionState state;
    if (!dry_run) ForgetProgress(*state);
  }
  SessionOutputHistory().Forget();
  SendJson(codec, TypeOnlyEvent("rollback_complete").release());
}

void RestoreAdminCredentialsAction(WsCodec& codec, const SessionContext& ctx) {
  std::lock_guard action(SessionActionLock());
  if (ServerStopping(ctx)) return;
  bool admin_completed = false;
  std::string password;
  {
    LockedSessionState state;
    admin_completed = state->completed.contains("admin");
    password = state->admin_password;
  }
  if (!admin_completed) {
    SendError(codec, "admin", kAdminStepNotCompleted);
    return;
  }
  try {
    VerifyAdminConfigUnchanged(ctx.admin_config_path, password);
  } catch (const std::exception& error) {
    SendError(codec, "admin", error.what());
    return;
  }
  try {
    SendAdminCredentials(codec, ctx.peer_is_loopback, password);
  } catch (const CredentialOutputError& error) {
    SendError(codec, "admin", error.what());
  }
}

void CloseAction(WsCodec& codec, const SessionContext& ctx) {
  SendJson(codec, TypeOnlyEvent("closed").release());
  codec.Close();
  if (ctx.server_stop != nullptr) ctx.server_stop->Request();
}

}  // namespace norvex
