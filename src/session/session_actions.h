#pragma once
// The five actions a browser can request, each answering with its events on the codec.

#include <jansson.h>

#include "session/session_context.h"

namespace norvex {

class WsCodec;

void SendStateAction(WsCodec& codec, const SessionContext& ctx);
// Runs one step, one step at a time across sessions. A step's run answers every request for
// that step made while it runs or before it began: those get it as a follower does (see
// FollowStepRun), so that two browsers going on at once run it once. A step that succeeded
// in this installation runs nothing again (the admin step neither): its kept log as an
// "output_history" event with its result, then "done" 0.
void RunAction(WsCodec& codec, json_t* request, const SessionContext& ctx);
void RollbackAction(WsCodec& codec, const SessionContext& ctx);
void RestoreAdminCredentialsAction(WsCodec& codec, const SessionContext& ctx);
// Answers "closed", closes this connection and asks the server to stop.
void CloseAction(WsCodec& codec, const SessionContext& ctx);

}  // namespace norvex
