#pragma once
// What every web request handler receives: one connection's view of the wizard.

#include <filesystem>
#include "exec/setup_context.h"
#include "host/os_info.h"

namespace norvex {

class WsCodec;
class ServerStop;
class WizardSession;

struct SessionContext {
  SetupContext& setup;
  WizardSession& wizard;  // the state and output history every connection shares
  bool peer_is_loopback = false;
  std::filesystem::path catalog_marker_path;
  std::filesystem::path admin_config_path;
  ServerStop* server_stop = nullptr;  // the server's stop request; none outside a server
};

// Whether the server this session runs in is stopping.
bool ServerStopping(const SessionContext& ctx);

// The session's operating-system identity, read afresh on every call.
OsInfo SessionOsInfo(const SessionContext& ctx);

}  // namespace norvex
