#pragma once
// The web setup session: one WebSocket connection answering the browser's requests.

#include "exec/setup_context.h"
#include "http/http_server.h"

namespace norvex {

class WizardSession;

// The session handler behind RunHttpServer: completes the WebSocket handshake on the
// connection and serves requests until the connection ends, every session of the server on
// the one wizard; when the server stops, the browser is sent a close frame 1001 "going
// away". Throws only when the handshake fails.
void RunWebSession(SetupContext& setup, WizardSession& wizard, SessionStart start);

}  // namespace norvex
