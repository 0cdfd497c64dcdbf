#include "session/controller.h"

#include <exception>
#include <iostream>
#include <string_view>

#include "exec/interruption.h"
#include "http/http_server.h"
#include "http/ws_codec.h"
#include "session/events.h"
#include "session/output_history_action.h"
#include "session/protocol.h"
#include "session/session_actions.h"
#include "session/session_context.h"
#include "setup/admin_config.h"
#include "session/wizard_session.h"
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
  } else if (action == "output_history") {
    OutputHistoryAction(codec, ctx);
  } else if (action == "close") {
    CloseAction(codec, ctx);
  } else {
    SendError(codec, action, kUnknownSetupAction);
  }
}

// One request at a time, until a close frame is sent (also the one saying the server is
// stopping), the peer closes, or a send fails.
void ServeRequests(WsCodec& codec, const SessionContext& ctx) {
  while (!codec.IsCloseSent()) {
    if (codec.SendFailed()) return;
    const std::optional<std::string> message = codec.ReadMessage();
    if (!message) return;
    JsonPtr request = ParseRequest(*message);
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

void RunWebSession(SetupContext& setup, WizardSession& wizard, SessionStart start) {
  WsCodec codec(start.fd, std::move(start.request_head), std::move(start.leftover),
                start.websocket, &start.stop);
  const SessionContext ctx{setup, wizard, start.peer_is_loopback, kCatalogMarkerPath,
                           DefaultAdminConfigPath(), &start.stop};
  // Why this page's server stops: another page closed it, or a signal came (with what the
  // terminal is told).
  codec.SetGoingAwayText([&wizard] {
    const int signal = InterruptionSignal();
    return RenderEvent(
        ServerStoppedEvent(signal, signal != 0 ? wizard.InterruptionLines(signal) : std::vector<std::string>{})
            .get());
  });
  try {
    ServeRequests(codec, ctx);
  } catch (const std::exception& error) {
    if (!start.stop.Requested()) LogSessionStopped(error.what());
  }
}

}  // namespace norvex
