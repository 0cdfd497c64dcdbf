/*
 * Sends JSON events to the browser as text frames. SendJson takes over the reference it is given,
 * which is why callers release theirs.
 */
#include "session/events.h"

#include <exception>
#include <iostream>

#include "http/ws_codec.h"
#include "session/protocol.h"

namespace norvex {

void SendJson(WsCodec& codec, json_t* object) {
  JsonPtr owned(object);
  codec.SendText(RenderEvent(owned.get()));
}

void SendError(WsCodec& codec, std::string_view step, std::string_view message) {
  SendJson(codec, ErrorEvent(step, message).release());
}

void SendAdminCredentials(WsCodec& codec, bool peer_is_loopback, const std::string& password) {
  // The password itself goes to the browser only over loopback; other peers are pointed to the
  // terminal.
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
  // Tested before the browser is told to look at the terminal, where the password might otherwise
  // be missing.
  if (std::cerr.fail() || std::cerr.bad()) {
    throw CredentialOutputError("Could not print admin credentials to stderr.");
  }
  SendJson(codec, AdminCredentialsOnTerminalEvent().release());
}

}  // namespace norvex
