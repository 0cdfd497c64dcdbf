#pragma once
// The five actions a browser can request, each answering with its events on the codec.

#include <jansson.h>

#include "session/session_context.h"

namespace norvex {

class WsCodec;

void SendStateAction(WsCodec& codec, const SessionContext& ctx);
void RunAction(WsCodec& codec, json_t* request, const SessionContext& ctx);
void RollbackAction(WsCodec& codec, const SessionContext& ctx);
void RestoreAdminCredentialsAction(WsCodec& codec, const SessionContext& ctx);
// Answers "closed", closes this connection and asks the server to stop.
void CloseAction(WsCodec& codec, const SessionContext& ctx);

}  // namespace norvex
