#pragma once
// A web step's events read back from a real codec on a socketpair, and a run of a step that
// takes no request.

#include <jansson.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "exec/setup_context.h"
#include "session/session_context.h"
#include "session/wizard_session.h"
#include "session/ws_peer.h"

namespace norvex::testing {

// One event the codec sent, parsed.
struct Event {
  std::string text;  // the frame as sent
  std::string type;
  std::string line;  // "output" events only
};

// A codec on a socketpair whose frames are read back once the step has returned.
class StepEvents {
 public:
  WsCodec& codec() { return pair_.codec(); }

  // Every frame sent so far, in order; the codec is closed afterwards.
  const std::vector<Event>& Collect() {
    pair_.CloseServerSide();
    while (const std::optional<std::string> frame = pair_.ReadFrame()) {
      Event event{*frame, "", ""};
      json_error_t error;
      std::unique_ptr<json_t, decltype(&json_decref)> json(json_loads(frame->c_str(), 0, &error),
                                                           json_decref);
      if (!json) throw std::runtime_error("not JSON: " + *frame);
      if (const char* type = json_string_value(json_object_get(json.get(), "type"))) {
        event.type = type;
      }
      if (const char* line = json_string_value(json_object_get(json.get(), "line"))) {
        event.line = line;
      }
      events_.push_back(std::move(event));
    }
    return events_;
  }

  // The lines of the output events, in order.
  std::vector<std::string> OutputLines() {
    std::vector<std::string> lines;
    for (const Event& event : Collect()) {
      if (event.type == "output") lines.push_back(event.line);
    }
    return lines;
  }

 private:
  CodecOnSocketPair pair_;
  std::vector<Event> events_;
};

// What a step reported: its status, or the message of an escaping exception, and its
// output lines.
struct StepRun {
  int status = -1;
  std::string error;
  std::vector<std::string> lines;
};

// Runs a step that takes no request ("proxy", "smoke_test") for a loopback browser on a
// fresh wizard, with no catalog marker or admin file of its own.
inline StepRun RunStepWithoutRequest(int (*step)(WsCodec&, const SessionContext&), bool dry_run) {
  SetupContext setup(dry_run);
  WizardSession wizard;
  const SessionContext ctx{setup, wizard, true, "/nonexistent/marker", "/nonexistent/admin.conf"};
  StepEvents events;
  StepRun run;
  try {
    run.status = step(events.codec(), ctx);
  } catch (const std::exception& error) {
    run.error = error.what();
  }
  run.lines = events.OutputLines();
  return run;
}

}  // namespace norvex::testing
