#include "session/session_step_io.h"

#include <stdexcept>

#include "exec/announcement.h"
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

int SessionStepIo::RunCollecting(const SetupCommand& command, const std::string& input,
                                 const OutputCallback& collect) {
  const auto announce = [this](const SetupCommand& started, bool dry_run, bool) {
    Say(AnnouncementLine(AnnouncementPolicy::PreviewOrPrompt, started, dry_run));
  };
  OutputCallback output = collect;
  output.KeepWhole(SpellingsOfAll(Secrets()));
  return ctx_.setup.RunCommandWithInput(command, input, output, announce);
}

void SessionStepIo::Announce(const SetupCommand& command) { Say(ShellPromptLine(command)); }

void SessionStepIo::Say(std::string_view line) { output_.Send(line, Secrets()); }

void SessionStepIo::Warn(std::string_view line) { output_.Send(line, Secrets()); }

int SessionStepIo::Fail(const std::string& message) { throw std::runtime_error(message); }

}  // namespace norvex
