#include "session/session_actions.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "http/server_stop.h"
#include "http/ws_codec.h"
#include "session/created_admin_config.h"
#include "session/events.h"
#include "session/output_history.h"
#include "session/output_history_action.h"
#include "session/output_sink.h"
#include "session/protocol.h"
#include "session/step_request.h"
#include "session/step_table.h"
#include "session/web_run.h"
#include "session/wizard_session.h"
#include "setup/admin_config.h"
#include "setup/tape_support.h"

namespace norvex {

namespace {

using Clock = std::chrono::steady_clock;

// How often a "run" waiting for its turn looks whether the action lock is free.
constexpr std::chrono::milliseconds kTurnPollInterval{100};

// A step that already succeeded in this installation is answered from the state without
// running it again, the admin step too: its log so far, then "done"; a "packages" request
// with other choices than those installed is refused. Returns whether it was answered.
bool AnswerCompletedStep(WsCodec& codec, const SessionContext& ctx, const StepRequest& request) {
  const std::string_view step = StepName(request.step);
  {
    LockedSessionState state(ctx.wizard);
    if (!state->completed.contains(request.step)) return false;
    if (request.step == WebStep::Packages && request.tape != state->installed_choices) {
      SendError(codec, step, kPackageChoicesFixed);
      return true;
    }
  }
  if (const auto history = ctx.wizard.History().StepHistory(step)) {
    SendEndedStepHistory(codec, ctx.wizard.History(), *history);
  }
  SendJson(codec, DoneEvent(step, 0).release());
  return true;
}

// Whether the request is answered by the latest run of its step: a "packages" request only
// when it asks for that run's choices; otherwise it waits for its turn and is answered as
// the step's state says (refused once the packages are installed).
bool AnsweredByItsStepsRun(const SessionContext& ctx, const StepRequest& request) {
  if (request.step != WebStep::Packages) return true;
  LockedSessionState state(ctx.wizard);
  return request.tape == state->packages_run_choices;
}

// Takes the action lock for a run of the request's step, unless a run of that step is under
// way, or began while this request waited for its turn: then that run is this request's
// answer, followed on this connection, so that two browsers asking for the same step at
// once see one run. arrived_after is the latest run when the request arrived. Returns
// whether the lock was taken.
bool TakeTurnOrFollow(WsCodec& codec, const SessionContext& ctx, const StepRequest& request,
                      std::uint64_t arrived_after, std::unique_lock<std::mutex>& action) {
  const OutputHistory& history = ctx.wizard.History();
  const auto answering_run = [&] {
    auto run = history.RunOfStep(StepName(request.step), arrived_after);
    return run && AnsweredByItsStepsRun(ctx, request) ? run : std::nullopt;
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

// {"type":"step_time","running":false,...} with the duration the history keeps for step.
void SendStepEndTime(WsCodec& codec, const OutputHistory& history, std::string_view step) {
  for (const StepTime& time : history.StepTimes()) {
    if (time.step == step) SendJson(codec, StepTimeEvent(step, false, time.seconds).release());
  }
}

void RecordSucceededStep(const SessionContext& ctx, const StepRequest& request) {
  LockedSessionState state(ctx.wizard);
  state->completed.insert(request.step);
  if (request.step == WebStep::Packages) state->installed_choices = request.tape;
  if (request.step == WebStep::SmokeTest) state->finished = true;
}

void ForgetProgress(SessionState& state) {
  state.completed.clear();
  state.finished = false;
  state.admin_password.clear();
  state.admin_created = false;
  state.admin_file_device = 0;
  state.admin_file_inode = 0;
  state.installed_choices.reset();
}

// Removes the admin configuration this process created, if it is still exactly that file.
// Sends the error and returns false when it could not be removed.
bool RemoveCreatedAdminConfig(WsCodec& codec, const SessionContext& ctx,
                              const std::string& password) {
  int exit_code = 0;
  try {
    const auto directory = ctx.setup.CheckDirectory(ctx.admin_config_path.parent_path());
    VerifyAdminConfigUnchanged(ctx.wizard, ctx.admin_config_path, ctx.setup.path_trust(), password);
    OutputSink output(codec, ctx.wizard.History());
    exit_code = web::Run(AdminConfigRemoveCommand(ctx.admin_config_path, directory), output, ctx,
                         ctx.wizard.KnownSecrets());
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

void RunAction(WsCodec& codec, json_t* json_request, const SessionContext& ctx) {
  StepRequest request;
  try {
    request = ParseStepRequest(json_request);
  } catch (const StepRequestError& refusal) {
    SendError(codec, refusal.step_text(), refusal.what());
    return;
  }
  const std::string step(StepName(request.step));
  if (const std::optional<std::string>& refusal = ctx.wizard.ExistingSetupRefusal()) {
    SendError(codec, step, *refusal);
    return;
  }
  OutputHistory& history = ctx.wizard.History();
  std::unique_lock action(ctx.wizard.ActionLock(), std::defer_lock);
  if (!TakeTurnOrFollow(codec, ctx, request, history.LastRunId(), action)) return;
  if (ServerStopping(ctx)) return;
  const bool dry_run = ctx.setup.IsDryRun();
  if (!dry_run && AnswerCompletedStep(codec, ctx, request)) return;
  if (request.step == WebStep::Packages) {
    LockedSessionState state(ctx.wizard);
    state->packages_run_choices = request.tape;
  }

  OutputHistoryRun run(history, step);
  SendJson(codec, StepTimeEvent(step, true, 0).release());
  int exit_code = 0;
  try {
    exit_code = RunStep(codec, request, ctx);
  } catch (const std::exception& error) {
    run.Finish(RenderEvent(ErrorEvent(step, error.what()).get()));
    if (!codec.SendFailed()) {
      SendStepEndTime(codec, history, step);
      SendError(codec, step, error.what());
    }
    return;
  }
  if (exit_code == 0 && !dry_run) RecordSucceededStep(ctx, request);
  run.Finish(RenderEvent(DoneEvent(step, exit_code).get()));
  SendStepEndTime(codec, history, step);
  SendJson(codec, DoneEvent(step, exit_code).release());
}

void RollbackAction(WsCodec& codec, const SessionContext& ctx) {
  std::lock_guard action(ctx.wizard.ActionLock());
  if (ServerStopping(ctx)) return;
  bool admin_created = false;
  std::string password;
  {
    LockedSessionState state(ctx.wizard);
    admin_created = state->admin_created;
    password = state->admin_password;
  }
  const bool dry_run = ctx.setup.IsDryRun();
  if (dry_run) {
    OutputSink(codec, ctx.wizard.History()).Send(kRollbackDryRunNotice, {});
  } else if (admin_created && !RemoveCreatedAdminConfig(codec, ctx, password)) {
    return;  // the state stays as it is, so the rollback can be retried
  }
  {
    LockedSessionState state(ctx.wizard);
    if (!dry_run) ForgetProgress(*state);
  }
  ctx.wizard.History().Forget();
  SendJson(codec, TypeOnlyEvent("rollback_complete").release());
}

void RestoreAdminCredentialsAction(WsCodec& codec, const SessionContext& ctx) {
  std::lock_guard action(ctx.wizard.ActionLock());
  if (ServerStopping(ctx)) return;
  bool admin_completed = false;
  std::string password;
  {
    LockedSessionState state(ctx.wizard);
    admin_completed = state->completed.contains(WebStep::Admin);
    password = state->admin_password;
  }
  if (!admin_completed) {
    SendError(codec, StepName(WebStep::Admin), kAdminStepNotCompleted);
    return;
  }
  try {
    VerifyAdminConfigUnchanged(ctx.wizard, ctx.admin_config_path, ctx.setup.path_trust(), password);
  } catch (const std::exception& error) {
    SendError(codec, StepName(WebStep::Admin), error.what());
    return;
  }
  try {
    SendAdminCredentials(codec, ctx.peer_is_loopback, password);
  } catch (const CredentialOutputError& error) {
    SendError(codec, StepName(WebStep::Admin), error.what());
  }
}

void CloseAction(WsCodec& codec, const SessionContext& ctx) {
  SendJson(codec, TypeOnlyEvent("closed").release());
  codec.Close();
  if (ctx.server_stop != nullptr) ctx.server_stop->Request();
}

}  // namespace norvex
