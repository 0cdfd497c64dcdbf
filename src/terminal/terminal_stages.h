#pragma once
// The terminal flow's stages of the catalog, admin console, web server and service check.
// Each runs its commands with the terminal runners, prints its own progress on streams.out
// and failures on streams.err, and returns false when the flow must stop with
// exit status 1. Every shown line is redacted with secrets (the subscription login and
// password, the admin password once created).

#include <filesystem>
#include <string>
#include <vector>

#include "exec/setup_context.h"
#include "host/package_manager.h"
#include "terminal/terminal_run.h"

namespace norvex {

class AdminConfigGuard;

bool TerminalCatalogStage(SetupContext& setup, PackageManager pm,
                          const std::filesystem::path& marker_path,
                          const std::vector<std::string>& secrets = {},
                          terminal::TerminalStreams streams = terminal::StandardStreams());

// On success password holds the generated admin password (empty under --dry). Every shown
// line is redacted with secrets (the subscription's) and the new password.
bool TerminalAdminStage(SetupContext& setup, AdminConfigGuard& guard,
                        const std::filesystem::path& admin_path, std::string& password,
                        const std::vector<std::string>& secrets = {},
                        terminal::TerminalStreams streams = terminal::StandardStreams());

bool TerminalWebServerStage(SetupContext& setup, PackageManager pm,
                            const std::vector<std::string>& secrets = {},
                            terminal::TerminalStreams streams = terminal::StandardStreams());

bool TerminalServiceCheck(SetupContext& setup, PackageManager pm, bool with_webui,
                          const std::vector<std::string>& secrets = {},
                          terminal::TerminalStreams streams = terminal::StandardStreams());

}  // namespace norvex
