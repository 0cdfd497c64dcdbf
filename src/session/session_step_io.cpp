#include "session/session_step_io.h"

#include <stdexcept>

#include "exec/announcement.h"
#include "session/events.h"
#include "session/session_state.h"
#include "session/web_run.h"

namespace norvex {

std::vector<std::string> KnownSessionSecrets() {
  LockedSessionState state;
  std::vector<std::string> secrets = state->learnt_secrets;
  if (!state->admin_password.empty()) secrets.push_back(state->admin_password);
  return secrets;
}

void LearnSessionSecrets(const std::vector<std::string>& secrets) {
  LockedSessionState state;
  for (const std::string& secret : secrets) AddKnownSecret(state->learnt_secrets, secret);
}

SessionStepIo::SessionStepIo(WsCodec& codec, const SessionContext& ctx)
    : SessionStepIo(codec, ctx, KnownSessionSecrets()) {}

SessionStepIo::SessionStepIo(WsCodec& codec, const SessionContext& ctx,
                             const std::vector<std::string>& secrets)
    : StepIo(secrets), codec_(codec), ctx_(ctx) {}

int SessionStepIo::Run(const SetupCommand& command) {
  return web::Run(command, codec_, ctx_, Secrets());
}

int SessionStepIo::RunWithInput(const SetupCommand& command, const std::string& input) {
  return web::RunWithInput(command, input, codec_, ctx_, Secrets());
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

void SessionStepIo::Say(std::string_view line) { SendOutput(codec_, line, Secrets()); }

void SessionStepIo::Warn(std::string_view line) { SendOutput(codec_, line, Secrets()); }

int SessionStepIo::Fail(const std::string& message) { throw std::runtime_error(message); }

}  // namespace norvex
