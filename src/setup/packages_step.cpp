// The web wizard's "packages" step.

#include <string_view>

#include "session/events.h"
#include "session/session_context.h"
#include "setup/packages.h"
#include "setup/tape_support.h"
#include "session/web_steps.h"

namespace norvex {

int InstallPackages(WsCodec& codec, json_t* request, const SessionContext& ctx) {
  const OsInfo os = SessionOsInfo(ctx);
  PackageInstallChoices choices;
  choices.tape = ParseTapeOptions(request);

  // Progress lines and tape messages carry no secrets, so they go out unredacted.
  const auto send = [&codec](std::string_view line) { SendOutput(codec, line, {}); };
  PackageInstallHooks hooks;
  hooks.run = [&codec, &ctx](const SetupCommand& command) {
    return web::Run(command, codec, ctx, {});
  };
  hooks.announce = send;
  hooks.tape_output = [&send](std::string_view line, std::string_view) { send(line); };
  hooks.announce_fixed_set = true;
  return RunPackageInstallation(ctx.setup, os, choices, hooks);
}

}  // namespace norvex
