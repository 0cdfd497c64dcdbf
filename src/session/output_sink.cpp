#include "session/output_sink.h"

#include <exception>

#include "exec/setup_command.h"
#include "http/ws_codec.h"
#include "session/output_history.h"
#include "session/protocol.h"

namespace norvex {

std::string OutputSink::Record(std::string_view line, const std::vector<std::string>& secrets) {
  const std::string redacted = RedactSecrets(std::string(line), secrets);
  const JsonPtr event = OutputEvent(redacted);
  if (event) history_.Append(redacted);
  return RenderEvent(event.get());
}

void OutputSink::Send(std::string_view line, const std::vector<std::string>& secrets) {
  const std::string event = Record(line, secrets);
  try {
    codec_.SendText(event);
  } catch (const std::exception&) {
    // The browser is gone: progress lines are dropped so that the running step carries on
    // to its end and its result is still recorded; the session ends after the action.
    if (!codec_.SendFailed()) throw;
  }
}

void OutputSink::Queue(std::string_view line, const std::vector<std::string>& secrets) {
  codec_.QueueText(Record(line, secrets));
}

void OutputSink::Flush() {
  try {
    codec_.Flush();
  } catch (const std::exception&) {
    if (!codec_.SendFailed()) throw;
  }
}

}  // namespace norvex
