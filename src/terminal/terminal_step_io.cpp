#include "terminal/terminal_step_io.h"

namespace norvex::terminal {

TerminalStepIo::TerminalStepIo(SetupContext& setup, TerminalStreams streams,
                               std::vector<std::string> secrets, ProgressLineSettings progress)
    : StepIo(secrets),
      setup_(setup),
      streams_(streams),
      progress_settings_(progress),
      pacer_(progress) {}

int TerminalStepIo::RunWatching(const SetupCommand& command,
                                const std::function<void(std::string_view line)>& watch) {
  return RunOn(streams_, command, nullptr, setup_, Secrets(), LineReaders{watch, {}}) ? 0 : 1;
}

int TerminalStepIo::RunReadingProgress(const SetupCommand& command,
                                       PackageProgressReader& reader) {
  pacer_ = ProgressLinePacer(progress_settings_);  // each command starts its phases afresh
  const auto report = [this](const std::optional<PackageProgress>& progress) {
    if (progress) Progress(*progress);
  };
  const LineReaders readers{
      [&](std::string_view line) { report(reader.OutputLine(line)); },
      [&](std::string_view line) { report(reader.StatusLine(line)); }};
  return RunOn(streams_, command, nullptr, setup_, Secrets(), readers) ? 0 : 1;
}

void TerminalStepIo::Progress(const PackageProgress& progress) {
  if (const std::optional<std::string> line = pacer_.Take(progress, std::chrono::steady_clock::now())) {
    Say(*line);
  }
}

int TerminalStepIo::Run(const SetupCommand& command) {
  return RunOn(streams_, command, nullptr, setup_, Secrets()) ? 0 : 1;
}

int TerminalStepIo::RunWithInput(const SetupCommand& command, const std::string& input) {
  return RunOn(streams_, command, &input, setup_, Secrets()) ? 0 : 1;
}

int TerminalStepIo::RunCollecting(const SetupCommand& command, const std::string& input,
                                  const OutputCallback& collect) {
  OutputCallback output = collect;
  output.KeepWhole(SpellingsOfAll(Secrets()));
  return setup_.RunCommandWithInput(command, input, output,
                                    PreviewOnDryRun(streams_.out, Secrets()));
}

void TerminalStepIo::Announce(const SetupCommand& command) {
  PreviewOnDryRun(streams_.out, Secrets())(command, setup_.IsDryRun(), false);
}

void TerminalStepIo::Say(std::string_view line) {
  streams_.out << RedactSecrets(std::string(line), Secrets()) << "\n";
}

void TerminalStepIo::Warn(std::string_view line) {
  PrintError(streams_, RedactSecrets(std::string(line), Secrets()) + "\n");
}

int TerminalStepIo::Fail(const std::string& message) {
  Warn(message);
  return 1;
}

}  // namespace norvex::terminal
