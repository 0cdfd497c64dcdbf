#include <exception>
#include <stdexcept>

#include "exec/announcement.h"
#include "exec/process_runner.h"
#include "http/ws_codec.h"
#include "session/events.h"
#include "session/protocol.h"
#include "session/web_run.h"

namespace norvex::web {
namespace {

// input == nullptr: no standard input.
int RunForStep(const SetupCommand& cmd, const std::string* input, WsCodec& codec,
               const SessionContext& ctx, const std::vector<std::string>& secrets) {
  auto announce = [&](const SetupCommand& command, bool, bool) {
    SendOutput(codec, ShellPromptLine(command), secrets);
  };
  auto dry_run_notice = [&](bool) {
    SendOutput(codec, input != nullptr ? kDryRunStdinRedacted : kDryRunNotExecuted, {});
  };
  OutputCallback output(
      [&](std::string_view line, std::string_view) { QueueOutput(codec, line, secrets); },
      [&] { FlushOutput(codec); });
  output.KeepWhole(SpellingsOfAll(secrets));
  try {
    int exit_code = input != nullptr
                        ? ctx.setup.RunCommandWithInput(cmd, *input, output, announce,
                                                        dry_run_notice)
                        : ctx.setup.RunCommand(cmd, output, announce, dry_run_notice);
    FlushOutput(codec);
    return exit_code;
  } catch (const CommandOutputError& error) {
    // The browser is gone: the command ran to its end, so the step can carry on.
    if (codec.SendFailed()) return error.exit_code();
    if (!error.callback_error()) throw;
    std::rethrow_exception(error.callback_error());
  }
}

}  // namespace

int Run(const SetupCommand& command, WsCodec& codec, const SessionContext& ctx,
        const std::vector<std::string>& secrets) {
  return RunForStep(command, nullptr, codec, ctx, secrets);
}

int RunWithInput(const SetupCommand& command, const std::string& input, WsCodec& codec,
                 const SessionContext& ctx, const std::vector<std::string>& secrets) {
  return RunForStep(command, &input, codec, ctx, secrets);
}

}  // namespace norvex::web
