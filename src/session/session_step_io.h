#pragma once
// The setup operations' StepIo over the WebSocket: commands run with the web runners, every
// line an output event through the step's OutputSink, a refusal the step's error, and every
// line redacted with the secrets the session knows (the admin password once the admin step
// created it) and those the step adds.

#include <string>
#include <vector>

#include "session/output_sink.h"
#include "session/progress_throttle.h"
#include "session/session_context.h"
#include "setup/step_io.h"

namespace norvex {

class WsCodec;

class SessionStepIo : public StepIo {
 public:
  // Redacts with the secrets the session knows now.
  SessionStepIo(WsCodec& codec, const SessionContext& ctx);
  // Redacts with exactly these secrets (and those added later), in this order.
  SessionStepIo(WsCodec& codec, const SessionContext& ctx, const std::vector<std::string>& secrets);

  SetupContext& setup() override { return ctx_.setup; }
  int Run(const SetupCommand& command) override;
  int RunWithInput(const SetupCommand& command, const std::string& input) override;
  int RunCollecting(const SetupCommand& command, const std::string& input,
                    const OutputCallback& collect) override;
  // Progress events of the running step among the command's output events (see
  // ProgressThrottle), each also kept with the step for browsers that connect later.
  int RunWatching(const SetupCommand& command,
                  const std::function<void(std::string_view line)>& watch) override;
  int RunReadingProgress(const SetupCommand& command, PackageProgressReader& reader) override;
  void Progress(const PackageProgress& progress) override;
  void Announce(const SetupCommand& command) override;
  void Say(std::string_view line) override;
  void Warn(std::string_view line) override;
  [[noreturn]] int Fail(const std::string& message) override;

 private:
  void SendProgress(const PackageProgress& progress);

  WsCodec& codec_;
  const SessionContext& ctx_;
  OutputSink output_;
  ProgressThrottle throttle_;
};

}  // namespace norvex
