#pragma once
// What a setup operation needs from the front-end that runs it: running commands in front
// of the user, progress and failure lines, and the secrets every shown line is redacted
// with. The web session implements it over the WebSocket, the terminal flow over its
// output streams; the operations in this folder know nothing else of either.

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exec/process_runner.h"
#include "exec/setup_command.h"
#include "exec/setup_context.h"
#include "setup/package_progress.h"

namespace norvex {

// Adds secret to the secrets known, unless it is empty or known already.
inline void AddKnownSecret(std::vector<std::string>& secrets, const std::string& secret) {
  if (secret.empty() || std::find(secrets.begin(), secrets.end(), secret) != secrets.end()) return;
  secrets.push_back(secret);
}

class StepIo {
 public:
  virtual ~StepIo() = default;

  virtual SetupContext& setup() = 0;

  // Runs the command (previews it in a dry run), showing its announcement and every
  // output line redacted with Secrets(); returns its exit status, 0 in a dry run. The
  // terminal knows only success (0) and failure (1).
  virtual int Run(const SetupCommand& command) = 0;
  virtual int RunWithInput(const SetupCommand& command, const std::string& input) = 0;

  // Runs the command with input, announced as the front-end announces a command whose
  // output the operation reads itself: every output line goes to collect, none is shown.
  virtual int RunCollecting(const SetupCommand& command, const std::string& input,
                            const OutputCallback& collect) = 0;

  // Runs the command without showing anything of it, not even in a dry run (where it
  // returns 0 as Run does): only its status counts.
  virtual int RunUnshown(const SetupCommand& command) {
    return setup().RunCommand(command, [](std::string_view, std::string_view) {});
  }

  // Runs the command as Run does, while reader reads its status and output lines; each
  // progress it reads goes to Progress. A front-end that shows no progress just runs it.
  virtual int RunReadingProgress(const SetupCommand& command, PackageProgressReader& reader) {
    (void)reader;
    return Run(command);
  }
  // Runs the command as Run does, and also hands every output line, as the command wrote
  // it, to watch. A front-end that cannot watch just runs it.
  virtual int RunWatching(const SetupCommand& command,
                          const std::function<void(std::string_view line)>& watch) {
    (void)watch;
    return Run(command);
  }

  // How far the running package command is (see RunReadingProgress).
  virtual void Progress(const PackageProgress& progress) { (void)progress; }

  // Shows the announcement Run would show before the command, without running it.
  virtual void Announce(const SetupCommand& command) = 0;

  // A progress line and a failure line, each redacted with Secrets().
  virtual void Say(std::string_view line) = 0;
  virtual void Warn(std::string_view line) = 0;

  // Ends the operation over a refusal: the web session raises it as the step's error; the
  // terminal shows it with Warn and 1 is returned for the operation to return.
  virtual int Fail(const std::string& message) = 0;

  // A secret known from now on; the list is never shortened. Empty texts and secrets
  // already known are ignored.
  void AddSecret(const std::string& secret) { AddKnownSecret(secrets_, secret); }
  const std::vector<std::string>& Secrets() const { return secrets_; }

  // Say for "stdout", Warn for "stderr": the callback of operations that report through
  // an OutputCallback.
  OutputCallback LineReporter() {
    return [this](std::string_view line, std::string_view stream) {
      if (stream == "stderr") {
        Warn(line);
      } else {
        Say(line);
      }
    };
  }

 protected:
  explicit StepIo(const std::vector<std::string>& secrets = {}) {
    for (const std::string& secret : secrets) AddSecret(secret);
  }

 private:
  std::vector<std::string> secrets_;
};

}  // namespace norvex
