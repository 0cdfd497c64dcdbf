#pragma once
// The web setup session: one WebSocket connection answering the browser's requests.

#include <jansson.h>

#include <string>

#include "exec/setup_context.h"
#include "http/http_server.h"

namespace norvex {

class WsCodec;
struct SessionContext;

// The session handler behind RunHttpServer: completes the WebSocket handshake on the
// connection and serves requests until the connection ends; when the server stops, the
// browser is sent a close frame 1001 "going away". Throws only when the handshake fails.
void RunWebSession(SetupContext& setup, SessionStart start);

// Runs the handler of one of the six steps and returns its exit code (0 success).
// Throws std::invalid_argument "Unknown setup step." for any other name.
int RunStep(WsCodec& codec, const std::string& step, json_t* request, const SessionContext& ctx);

bool IsSetupStep(const std::string& step);

}  // namespace norvex
