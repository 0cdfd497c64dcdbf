// The "output_history" action: the kept output of every step, and while a step runs (on
// whichever connection started it) its further lines and its outcome, sent on this
// connection from this session's own thread.

#include "session/output_history_action.h"

#include <chrono>

#include "http/ws_codec.h"
#include "session/events.h"
#include "session/output_history.h"
#include "session/protocol.h"
#include "session/session_context.h"
#include "session/wizard_session.h"

namespace norvex {

namespace {

using Clock = std::chrono::steady_clock;

// How often a follower looks whether its browser or the server has gone away.
constexpr std::chrono::milliseconds kFollowPollInterval{200};
// After a followed run ended, how long to wait for the browser that drives the
// installation to start the next step before this action ends.
constexpr std::chrono::milliseconds kFollowNextRunWait{1000};

bool ShouldStop(const WsCodec& codec, const SessionContext& ctx) {
  return codec.SendFailed() || ServerStopping(ctx);
}

// The step's step_time as the history has it now (running: so far), if it started.
void SendStepTime(WsCodec& codec, const OutputHistory& history, std::string_view step) {
  for (const StepTime& time : history.StepTimes()) {
    if (time.step == step) SendJson(codec, StepTimeEvent(step, time.running, time.seconds).release());
  }
}

// The step's kept lines, then its latest progress (while it runs, or as it stood at its
// end).
void SendStepHistory(WsCodec& codec, const OutputHistory& history,
                     const OutputHistory::StepSnapshot& step) {
  SendJson(codec, OutputHistoryEvent(step.step, step.lines, step.dropped_lines, step.running,
                                     step.outcome_event)
                      .release());
  const std::string progress = history.ProgressOf(step.step);
  if (!progress.empty()) codec.SendText(progress);
}

// Sends the followed run's lines as they come, then its outcome. False when the session
// is to end.
bool FollowRun(WsCodec& codec, const SessionContext& ctx, OutputHistoryCursor& cursor) {
  const OutputHistory& history = ctx.wizard.History();
  for (;;) {
    if (ShouldStop(codec, ctx)) return false;
    OutputHistoryUpdate update = history.WaitForUpdate(cursor, Clock::now() + kFollowPollInterval);
    // Lines this browser fell too far behind for are said where they are missing.
    if (update.skipped_lines > 0) {
      codec.QueueText(RenderEvent(OutputSkippedEvent(cursor.step, update.skipped_lines).get()));
    }
    // One send for what one wait brought, as the running step's own browser gets it.
    for (const std::string& line : update.lines) {
      codec.QueueText(RenderEvent(OutputEvent(line).get()));
    }
    if (!update.progress_event.empty()) codec.QueueText(update.progress_event);
    codec.Flush();
    if (!update.outcome_event.empty()) {
      // As the running step's own browser gets it: its duration, then its outcome.
      SendStepTime(codec, history, cursor.step);
      codec.SendText(update.outcome_event);
      return true;
    }
  }
}

}  // namespace

JsonPtr OutputHistoryEvent(std::string_view step, const std::vector<std::string>& lines,
                           std::uint64_t dropped_lines, bool running,
                           std::string_view outcome_event) {
  JsonPtr array(json_array());
  for (const std::string& line : lines) {
    // Lines are kept only when their output event could be built, so each is valid UTF-8.
    json_t* text = json_stringn(line.data(), line.size());
    if (text == nullptr || json_array_append_new(array.get(), text) != 0) return nullptr;
  }
  JsonPtr event(json_object());
  json_t* step_text = json_stringn(step.data(), step.size());
  if (step_text == nullptr) return nullptr;
  json_object_set_new(event.get(), "type", json_string("output_history"));
  json_object_set_new(event.get(), "step", step_text);
  json_object_set_new(event.get(), "lines", array.release());
  json_object_set_new(event.get(), "dropped_lines",
                      json_integer(static_cast<json_int_t>(dropped_lines)));
  json_object_set_new(event.get(), "running", json_boolean(running));
  if (!outcome_event.empty()) {
    // The outcome was rendered by this process from an event object: it parses back.
    json_t* outcome = json_loadb(outcome_event.data(), outcome_event.size(), 0, nullptr);
    if (outcome == nullptr) return nullptr;
    json_object_set_new(event.get(), "result", outcome);
  }
  return event;
}

bool FollowStepRun(WsCodec& codec, const SessionContext& ctx, const OutputHistory::RunStart& run) {
  SendStepTime(codec, ctx.wizard.History(), run.step.step);
  SendStepHistory(codec, ctx.wizard.History(), run.step);
  OutputHistoryCursor cursor = run.cursor;
  return FollowRun(codec, ctx, cursor);
}

void SendEndedStepHistory(WsCodec& codec, const OutputHistory& history,
                          const OutputHistory::StepSnapshot& step) {
  SendStepHistory(codec, history, step);
}

void OutputHistoryAction(WsCodec& codec, const SessionContext& ctx) {
  const OutputHistory& history = ctx.wizard.History();
  const OutputHistory::Snapshot snapshot = history.Take();
  for (const OutputHistory::StepSnapshot& step : snapshot.steps) SendStepHistory(codec, history, step);
  if (!snapshot.running) return;
  OutputHistoryCursor cursor = *snapshot.running;
  SendStepTime(codec, history, cursor.step);
  while (FollowRun(codec, ctx, cursor)) {
    std::optional<OutputHistory::RunStart> next =
        history.WaitForRunAfter(cursor.run_id, Clock::now() + kFollowNextRunWait);
    if (!next || ShouldStop(codec, ctx)) return;
    cursor = next->cursor;
    SendStepTime(codec, history, next->step.step);
    SendStepHistory(codec, history, next->step);
  }
}

}  // namespace norvex
