#pragma once
// The web setup session: one WebSocket connection answering the browser's requests.

#include <jansson.h>

#include <string>

#include "exec/setup_context.h"

namespace norvex {

class WsCodec;
struct SessionContext;

// The session handler behind RunHttpServer: completes the WebSocket handshake on fd and
// serves requests until the connection ends. Throws only when the handshake fails.
void RunWebSession(int fd, SetupContext& setup, bool peer_is_loopback, std::string request_head,
                   std::string leftover);

// Runs the handler of one of the six steps and returns its exit code (0 success).
// Throws std::invalid_argument "Unknown setup step." for any other name.
int RunStep(WsCodec& codec, const std::string& step, json_t* request, const SessionContext& ctx);

bool IsSetupStep(const std::string& step);

}  // namespace norvex
