/*
 * Runs one command for a web step and turns its lines into output events. Both public functions go
 * through RunForStep and differ only in whether standard input is supplied. Each line is queued in
 * the sink as it arrives and reaches the browser on a flush; the same secrets list accompanies the
 * prompt line, the output and the closing advice.
 */
#include <exception>
#include <stdexcept>

#include "exec/announcement.h"
#include "exec/process_runner.h"
#include "http/ws_codec.h"
#include "session/output_sink.h"
#include "session/protocol.h"
#include "session/web_run.h"

namespace norvex::web {
namespace {

// input == nullptr: no standard input.
int RunForStep(const SetupCommand& cmd, const std::string* input, OutputSink& sink,
               const SessionContext& ctx, const std::vector<std::string>& secrets,
               const LineReaders& readers = {}) {
  auto announce = [&](const SetupCommand& command, bool, bool) {
    sink.Send(ShellPromptLine(command), secrets);
  };
  auto dry_run_notice = [&](bool) {
    sink.Send(input != nullptr ? kDryRunStdinRedacted : kDryRunNotExecuted, {});
  };
  OutputCallback output(
      [&](std::string_view line, std::string_view) {
        sink.Queue(line, secrets);
        // The reader gets the line as this callback received it; the secrets list is applied only
        // on the way to the sink.
        if (readers.output) readers.output(line);
      },
      [&] { sink.Flush(); });
  output.KeepWhole(SpellingsOfAll(secrets));
  if (readers.status) output.OnStatus(readers.status);
  try {
    int exit_code = input != nullptr
                        ? ctx.setup.RunCommandWithInput(cmd, *input, output, announce,
                                                        dry_run_notice)
                        : ctx.setup.RunCommand(cmd, output, announce, dry_run_notice);
    // The advice comes after the command's last output, so it needs the flush below. It leaves the
    // exit code unchanged.
    if (const std::string advice = CommandFailureAdvice(cmd, exit_code); !advice.empty()) {
      sink.Queue(advice, secrets);
    }
    sink.Flush();
    return exit_code;
  } catch (const CommandOutputError& error) {
    // The browser is gone: the command ran to its end, so the step can carry on.
    if (sink.codec().SendFailed()) return error.exit_code();
    // Without a stored callback exception the CommandOutputError itself goes to the caller;
    // otherwise the callback's own exception does, with its original type.
    if (!error.callback_error()) throw;
    std::rethrow_exception(error.callback_error());
  }
}

}  // namespace

int Run(const SetupCommand& command, OutputSink& output, const SessionContext& ctx,
        const std::vector<std::string>& secrets, const LineReaders& readers) {
  return RunForStep(command, nullptr, output, ctx, secrets, readers);
}

int RunWithInput(const SetupCommand& command, const std::string& input, OutputSink& output,
                 const SessionContext& ctx, const std::vector<std::string>& secrets) {
  // Only a null pointer means no input, so an empty string still takes the RunCommandWithInput
  // path.
  return RunForStep(command, &input, output, ctx, secrets);
}

}  // namespace norvex::web
