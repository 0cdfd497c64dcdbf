#pragma once
// A StepIo that records what an operation asked of its front-end, one text per request,
// and answers each command with a status chosen by the test.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "exec/setup_context.h"
#include "setup/step_io.h"

namespace norvex::testing {

class RecordingStepIo : public StepIo {
 public:
  explicit RecordingStepIo(bool dry_run) : setup_(dry_run) {}

  // Commands are named by their tool and last argument ("systemctl postgresql"), an
  // option pair at the end ("-o APT::Status-Fd=3") left out.
  static std::string Name(const SetupCommand& command) {
    std::size_t last = command.args.size();
    if (last >= 3 && command.args[last - 2] == "-o") last -= 2;
    return ToolName(command.tool) + (last == 0 ? "" : " " + command.args[last - 1]);
  }

  // The status every later command of that name returns, or of that tool where no name
  // matches ("bash" for a script whose path is not known beforehand); 0 for any other.
  void Answer(const std::string& name, int status) { statuses_[name] = status; }
  // What a run of that name does besides being recorded, given its input.
  void OnRun(const std::string& name, std::function<void(const std::string&)> effect) {
    effects_[name] = std::move(effect);
  }
  // The output lines a collecting or watched run of that name hands to its callback.
  void Output(const std::string& name, std::vector<std::string> lines) {
    outputs_[name] = std::move(lines);
  }

  const std::vector<std::string>& log() const { return log_; }
  // Every command run, collected or run unshown, in order.
  const std::vector<SetupCommand>& commands() const { return commands_; }

  SetupContext& setup() override { return setup_; }
  int Run(const SetupCommand& command) override {
    Effect(command, "");
    return Record("run", command, "");
  }
  int RunWithInput(const SetupCommand& command, const std::string& input) override {
    Effect(command, input);
    return Record("run", command, " <<< " + input);
  }
  int RunCollecting(const SetupCommand& command, const std::string& input,
                    const OutputCallback& collect) override {
    const auto output = outputs_.find(Name(command));
    if (output != outputs_.end()) {
      for (const std::string& line : output->second) collect(line, "stdout");
    }
    return Record("collect", command, " <<< " + input);
  }
  // Hands the output lines of that name to watch, as the command would write them.
  int RunWatching(const SetupCommand& command,
                  const std::function<void(std::string_view line)>& watch) override {
    const auto output = outputs_.find(Name(command));
    if (output != outputs_.end()) {
      for (const std::string& line : output->second) watch(line);
    }
    return Run(command);
  }
  int RunUnshown(const SetupCommand& command) override { return Record("unshown", command, ""); }
  void Announce(const SetupCommand& command) override { log_.push_back("announce " + Name(command)); }
  void Say(std::string_view line) override { log_.push_back("say " + std::string(line)); }
  void Warn(std::string_view line) override { log_.push_back("warn " + std::string(line)); }
  int Fail(const std::string& message) override {
    log_.push_back("fail " + message);
    return 1;
  }

 private:
  void Effect(const SetupCommand& command, const std::string& input) {
    const auto effect = effects_.find(Name(command));
    if (effect != effects_.end()) effect->second(input);
  }

  int Record(const std::string& kind, const SetupCommand& command, const std::string& input) {
    log_.push_back(kind + " " + Name(command) + input);
    commands_.push_back(command);
    auto answer = statuses_.find(Name(command));
    if (answer == statuses_.end()) answer = statuses_.find(ToolName(command.tool));
    return answer == statuses_.end() ? 0 : answer->second;
  }

  SetupContext setup_;
  std::map<std::string, int> statuses_;
  std::map<std::string, std::vector<std::string>> outputs_;
  std::map<std::string, std::function<void(const std::string&)>> effects_;
  std::vector<std::string> log_;
  std::vector<SetupCommand> commands_;
};

// A StepIo that runs commands for real on its own SetupContext without announcing them and
// keeps every line said or warned with its stream ("stdout", "stderr").
class ReportingStepIo : public StepIo {
 public:
  explicit ReportingStepIo(bool dry_run) : setup_(dry_run) {}

  const std::vector<std::pair<std::string, std::string>>& lines() const { return lines_; }

  SetupContext& setup() override { return setup_; }
  int Run(const SetupCommand& command) override { return RunUnshown(command); }
  int RunWithInput(const SetupCommand& command, const std::string& input) override {
    return setup_.RunCommandWithInput(command, input, [](std::string_view, std::string_view) {});
  }
  int RunCollecting(const SetupCommand& command, const std::string& input,
                    const OutputCallback& collect) override {
    return setup_.RunCommandWithInput(command, input, collect);
  }
  void Announce(const SetupCommand&) override {}
  void Say(std::string_view line) override { lines_.emplace_back(line, "stdout"); }
  void Warn(std::string_view line) override { lines_.emplace_back(line, "stderr"); }
  int Fail(const std::string& message) override {
    Warn(message);
    return 1;
  }

 private:
  SetupContext setup_;
  std::vector<std::pair<std::string, std::string>> lines_;
};

}  // namespace norvex::testing
