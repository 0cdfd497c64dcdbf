#pragma once
// The web setup session: one WebSocket connection answering the browser's requests.

#include "exec/setup_context.h"
#include "http/http_server.h"

namespace norvex {

// The session handler behind RunHttpServer: completes the WebSocket handshake on the
// connection and serves requests until the connection ends; when the server stops, the
// browser is sent a close frame 1001 "going away". Throws only when the handshake fails.
void RunWebSession(SetupContext& setup, SessionStart start);

}  // namespace norvex
