#pragma once
// The setup operations' StepIo on the terminal: commands run with the terminal runners,
// progress on the output stream, failures on the error stream once the output is flushed.

#include <string>
#include <vector>

#include "setup/step_io.h"
#include "terminal/progress_lines.h"
#include "terminal/terminal_run.h"

namespace norvex::terminal {

class TerminalStepIo : public StepIo {
 public:
  TerminalStepIo(SetupContext& setup, TerminalStreams streams,
                 std::vector<std::string> secrets = {}, ProgressLineSettings progress = {});

  SetupContext& setup() override { return setup_; }
  int Run(const SetupCommand& command) override;
  int RunWithInput(const SetupCommand& command, const std::string& input) override;
  int RunCollecting(const SetupCommand& command, const std::string& input,
                    const OutputCallback& collect) override;
  // Progress lines (see ProgressLinePacer) among the command's output lines.
  int RunWatching(const SetupCommand& command,
                  const std::function<void(std::string_view line)>& watch) override;
  int RunReadingProgress(const SetupCommand& command, PackageProgressReader& reader) override;
  void Progress(const PackageProgress& progress) override;
  void Announce(const SetupCommand& command) override;
  void Say(std::string_view line) override;
  void Warn(std::string_view line) override;
  int Fail(const std::string& message) override;

 private:
  SetupContext& setup_;
  TerminalStreams streams_;
  ProgressLineSettings progress_settings_;
  ProgressLinePacer pacer_;
};

}  // namespace norvex::terminal
