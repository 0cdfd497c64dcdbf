/*
 * Connects a setup operation to one browser. Commands go to the web runners and plain lines to
 * output_, which is bound to both the connection and the wizard's shared history. Package progress
 * takes its own path, through throttle_ to SendProgress. Secrets() is read anew at each call, so a
 * secret added in the middle of a step also covers the lines that follow it.
 */
#include "session/session_step_io.h"

#include <stdexcept>

#include "exec/announcement.h"
#include "http/ws_codec.h"
#include "session/protocol.h"
#include "session/wizard_session.h"
#include "session/web_run.h"

namespace norvex {

SessionStepIo::SessionStepIo(WsCodec& codec, const SessionContext& ctx)
    : SessionStepIo(codec, ctx, ctx.wizard.KnownSecrets()) {}

SessionStepIo::SessionStepIo(WsCodec& codec, const SessionContext& ctx,
                             const std::vector<std::string>& secrets)
    : StepIo(secrets), codec_(codec), ctx_(ctx), output_(codec, ctx.wizard.History()) {}

int SessionStepIo::Run(const SetupCommand& command) {
  return web::Run(command, output_, ctx_, Secrets());
}

int SessionStepIo::RunWithInput(const SetupCommand& command, const std::string& input) {
  return web::RunWithInput(command, input, output_, ctx_, Secrets());
}

// The command's output goes to collect and not to output_, so the browser is sent only the
// announcement line.
int SessionStepIo::RunCollecting(const SetupCommand& command, const std::string& input,
                                 const OutputCallback& collect) {
  const auto announce = [this](const SetupCommand& started, bool dry_run, bool) {
    Say(AnnouncementLine(AnnouncementPolicy::PreviewOrPrompt, started, dry_run));
  };
  // collect is const, so a copy takes the spellings of the secrets.
  OutputCallback output = collect;
  output.KeepWhole(SpellingsOfAll(Secrets()));
  return ctx_.setup.RunCommandWithInput(command, input, output, announce);
}

int SessionStepIo::RunWatching(const SetupCommand& command,
                               const std::function<void(std::string_view line)>& watch) {
  // The first reader gets output lines; the second, for status lines, stays empty.
  const int exit_code = web::Run(command, output_, ctx_, Secrets(), LineReaders{watch, {}});
  output_.Flush();
  return exit_code;
}

int SessionStepIo::RunReadingProgress(const SetupCommand& command, PackageProgressReader& reader) {
  // A fresh throttle for each command, so nothing held back from an earlier one is sent as this
  // one's progress.
  throttle_ = ProgressThrottle();
  const auto report = [this](const std::optional<PackageProgress>& progress) {
    if (progress) Progress(*progress);
  };
  const LineReaders readers{[&](std::string_view line) { report(reader.OutputLine(line)); },
                            [&](std::string_view line) { report(reader.StatusLine(line)); }};
  const int exit_code = web::Run(command, output_, ctx_, Secrets(), readers);
  // The throttle may still hold the last report. It is queued before the flush, since no later
  // report would bring it out.
  if (const std::optional<PackageProgress> last = throttle_.Flush()) SendProgress(*last);
  output_.Flush();
  return exit_code;
}

void SessionStepIo::Progress(const PackageProgress& progress) {
  // One report can release several events or none.
  for (const PackageProgress& due : throttle_.Take(progress, std::chrono::steady_clock::now())) {
    SendProgress(due);
  }
}

// Kept with the running step, then queued to go with the burst's output events.
void SessionStepIo::SendProgress(const PackageProgress& progress) {
  OutputHistory& history = ctx_.wizard.History();
  const std::string event = RenderEvent(ProgressEvent(history.RunningStep(), progress).get());
  // Stored before the connection is checked, so the history stays current after this browser has
  // gone.
  history.SetProgress(event);
  if (!codec_.SendFailed()) codec_.QueueText(event);
}

void SessionStepIo::Announce(const SetupCommand& command) { Say(ShellPromptLine(command)); }

void SessionStepIo::Say(std::string_view line) { output_.Send(line, Secrets()); }

void SessionStepIo::Warn(std::string_view line) { output_.Send(line, Secrets()); }

int SessionStepIo::Fail(const std::string& message) { throw std::runtime_error(message); }

}  // namespace norvex
