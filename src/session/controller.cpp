#include "session/controller.h"

#include <exception>
#include <iostream>
#include <string_view>

#include "http/http_server.h"
#include "http/ws_codec.h"
#include "session/events.h"
#include "session/protocol.h"
#include "session/session_actions.h"
#include "session/session_context.h"
#include "setup/admin_config.h"
#include "setup/catalog.h"

namespace norvex {

namespace {

void Dispatch(WsCodec& codec, json_t* request, const SessionContext& ctx) {
  const std::string action = RequestText(request, "action");
  if (action == "state") {
    SendStateAction(codec, ctx);
  } else if (action == "run") {
    RunAction(codec, request, ctx);
  } else if (action == "rollback") {
    RollbackAction(codec, ctx);
  } else if (action == "restore_admin_credentials") {
    RestoreAdminCredentialsAction(codec, ctx);
  } else if (action == "close") {
    CloseAction(codec);
  } else {
    SendError(codec, action, kUnknownSetupAction);
  }
}

// One request at a time, until a close frame is sent, the peer closes, a send fails or
// the server is stopping.
void ServeRequests(WsCodec& codec, const SessionContext& ctx) {
  while (!codec.IsCloseSent()) {
    if (codec.SendFailed() || HttpServerStopRequested()) return;
    const std::string message = codec.ReadMessage();
    if (message.empty()) return;
    JsonPtr request = ParseRequest(message);
    if (!request) {
      SendError(codec, "request", kInvalidJsonRequest);
      continue;
    }
    Dispatch(codec, request.get(), ctx);
  }
}

void LogSessionStopped(std::string_view reason) {
  // One insertion, so that lines of concurrent sessions do not interleave.
  std::cerr << ("Setup session stopped: " + std::string(reason) + "\n") << std::flush;
}

}  // namespace

void RunWebSession(int fd, SetupContext& setup, bool peer_is_loopback, std::string request_head,
                   std::string leftover) {
  WsCodec codec(fd, std::move(request_head), std::move(leftover), kWsSessionReadTimeoutMs,
                kWsSessionHandshakeTimeoutMs, kWsMaxFramePayload, kWsMaxMessageSize);
  codec.SetWriteTimeout(kWsSessionWriteTimeoutMs);
  const SessionContext ctx{setup, peer_is_loopback, kCatalogMarkerPath, DefaultAdminConfigPath()};
  try {
    ServeRequests(codec, ctx);
  } catch (const std::exception& error) {
    if (!HttpServerStopRequested()) LogSessionStopped(error.what());
  }
}

}  // namespace norvex
