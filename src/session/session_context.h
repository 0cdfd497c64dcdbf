#pragma once
// What every web step handler receives, and the runners through which it runs commands.

#include <jansson.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exec/setup_command.h"
#include "exec/setup_context.h"
#include "host/os_info.h"

namespace norvex {

class WsCodec;
class ServerStop;

struct SessionContext {
  SetupContext& setup;
  bool peer_is_loopback = false;
  std::filesystem::path catalog_marker_path;
  std::filesystem::path admin_config_path;
  ServerStop* server_stop = nullptr;  // the server's stop request; none outside a server
};

// Whether the server this session runs in is stopping.
bool ServerStopping(const SessionContext& ctx);

// The session's operating-system identity, read afresh on every call.
OsInfo SessionOsInfo(const SessionContext& ctx);

namespace web {

// Run or preview one command for a web step, turning its "$ " announcement, the dry-run
// notice and every output line into output events redacted with secrets. Returns the exit
// code (0 in a dry run). When the browser is gone mid-command, the command still finishes
// and its exit code is returned.
int Run(const SetupCommand& cmd, WsCodec& codec, const SessionContext& ctx,
        const std::vector<std::string>& secrets);
int RunWithInput(const SetupCommand& cmd, const std::string& input, WsCodec& codec,
                 const SessionContext& ctx, const std::vector<std::string>& secrets);

}  // namespace web
}  // namespace norvex
