#include "session/events.h"

#include <exception>
#include <iostream>

#include "exec/setup_command.h"
#include "http/ws_codec.h"
#include "session/output_history.h"
#include "session/protocol.h"

namespace norvex {

void SendJson(WsCodec& codec, json_t* object) {
  JsonPtr owned(object);
  codec.SendText(RenderEvent(owned.get()));
}

void SendOutput(WsCodec& codec, std::string_view line, const std::vector<std::string>& secrets) {
  const std::string redacted = RedactSecrets(std::string(line), secrets);
  JsonPtr event = OutputEvent(redacted);
  // Kept even when this browser is gone, for the browser that reloads or connects later;
  // a line that is not UTF-8 has no event and is not kept.
  if (event) SessionOutputHistory().Append(redacted);
  try {
    SendJson(codec, event.release());
  } catch (const std::exception&) {
    // The browser is gone: progress lines are dropped so that the running step carries on
    // to its end and its result is still recorded; the session ends after the action.
    if (!codec.SendFailed()) throw;
  }
}

void QueueOutput(WsCodec& codec, std::string_view line, const std::vector<std::string>& secrets) {
  const std::string redacted = RedactSecrets(std::string(line), secrets);
  JsonPtr event = OutputEvent(redacted);
  if (event) SessionOutputHistory().Append(redacted);
  codec.QueueText(RenderEvent(event.get()));
}

void FlushOutput(WsCodec& codec) {
  try {
    codec.Flush();
  } catch (const std::exception&) {
    if (!codec.SendFailed()) throw;
  }
}

void SendError(WsCodec& codec, std::string_view step, std::string_view message) {
  SendJson(codec, ErrorEvent(step, message).release());
}

void SendAdminCredentials(WsCodec& codec, bool peer_is_loopback, const std::string& password) {
  if (peer_is_loopback) {
    SendJson(codec, AdminCredentialsEvent(password).release());
    return;
  }
  // One insertion, so that the block is not split by another session's log line.
  std::cerr << ("\nNorvex WebUI admin credentials:\n"
                "  Username: admin\n"
                "  Password: " +
                password + "\n\n");
  std::cerr.flush();
  if (std::cerr.fail() || std::cerr.bad()) {
    throw CredentialOutputError("Could not print admin credentials to stderr.");
  }
  SendJson(codec, AdminCredentialsOnTerminalEvent().release());
}

}  // namespace norvex
