#pragma once
// The "output_history" action. It answers with one event per step that ran since the
// installation began (or rolled back), in the order the steps first ran:
//   {"type":"output_history","step":<step>,"lines":[<line>...],"dropped_lines":<n>,
//    "running":<bool>[,"result":<the run's "done" or "error" event>]}
// lines are the step's latest output lines as they were sent live, dropped_lines the count
// of earlier lines no longer kept; result is present once the step's latest run ended.
// While a step runs, the action goes on: the run's further lines as "output" events, then
// its "done" or "error" event exactly as its own browser got it; when the next step starts
// within a short wait, that run is followed too, announced by an "output_history" event
// with "running" true. The action ends when no further run starts, the browser is gone or
// the server stops.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/output_history.h"
#include "session/protocol.h"

namespace norvex {

class WsCodec;
struct SessionContext;

// Null when a text is not valid UTF-8. outcome_event, when given, is the rendered "done" or
// "error" event of the run, sent as "result".
JsonPtr OutputHistoryEvent(std::string_view step, const std::vector<std::string>& lines,
                           std::uint64_t dropped_lines, bool running,
                           std::string_view outcome_event);

void OutputHistoryAction(WsCodec& codec, const SessionContext& ctx);

// Sends one run as a follower gets it: an "output_history" event with "running" true and
// the lines kept so far, the run's further "output" events, then its "done" or "error"
// event. Returns false when the browser or the server went away first.
bool FollowStepRun(WsCodec& codec, const SessionContext& ctx, const OutputHistory::RunStart& run);

// The "output_history" event of a step's ended run, with its outcome as "result".
void SendEndedStepHistory(WsCodec& codec, const OutputHistory& history,
                          const OutputHistory::StepSnapshot& step);

}  // namespace norvex
