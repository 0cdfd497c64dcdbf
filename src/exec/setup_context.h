#pragma once
// The one object every setup operation receives: dry-run flag, tool lookup, running or
// previewing commands, private temporary scripts.

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "exec/checked_directory.h"
#include "exec/interruption.h"
#include "exec/process_runner.h"
#include "exec/setup_command.h"
#include "host/package_manager.h"

namespace norvex {

// (command, dry run, has input)
using CommandStartCallback = std::function<void(const SetupCommand&, bool, bool)>;
// (has input); called only in a dry run
using DryRunCompletionCallback = std::function<void(bool)>;

bool IsRunningAsRoot();

class SetupContext {
 public:
  explicit SetupContext(bool dry_run, PathTrust path_trust = {});
  SetupContext(const SetupContext&) = delete;
  SetupContext& operator=(const SetupContext&) = delete;

  bool IsDryRun() const { return dry_run_; }

  // Whom the directories the program writes in as root may belong to.
  const PathTrust& path_trust() const { return path_trust_; }
  // In a real run directory checked and held (see CheckedDirectory, which throws the
  // refusal); null in a dry run, which writes nothing.
  std::shared_ptr<const CheckedDirectory> CheckDirectory(
      const std::filesystem::path& directory,
      MissingDirectories missing = MissingDirectories::Refuse) const;

  std::optional<std::string> ResolveTool(SetupTool tool) const;
  bool HasTool(SetupTool tool) const { return ResolveTool(tool).has_value(); }
  std::vector<std::string> MissingStartupTools(PackageManager pm) const;
  std::vector<std::string> MissingPostInstallTools(PackageManager pm) const;

  int RunImpl(const SetupCommand& command, const std::string* input, OutputCallback output,
              CommandStartCallback start, DryRunCompletionCallback completion) const;
  int RunCommand(const SetupCommand& command, OutputCallback output = {},
                 CommandStartCallback start = {}, DryRunCompletionCallback completion = {}) const;
  int RunCommandWithInput(const SetupCommand& command, const std::string& input,
                          OutputCallback output = {}, CommandStartCallback start = {},
                          DryRunCompletionCallback completion = {}) const;

  std::filesystem::path CreateTemporaryScript(const std::string& prefix);
  void RemoveTemporaryScript(const std::filesystem::path& path);

 private:
  const bool dry_run_;
  const PathTrust path_trust_;
  mutable std::mutex tool_lock_;
  mutable std::array<std::optional<std::string>, kSetupToolCount> tool_cache_;
  // A script's private directory, removed by a second signal too while it is held.
  struct TemporaryScript {
    std::filesystem::path directory;
    UniqueFd directory_fd;
    std::unique_ptr<RemoveOnAbort> remove_on_abort;  // last: gone before the descriptor
  };
  std::mutex file_lock_;
  std::map<std::filesystem::path, TemporaryScript> temporary_files_;
};

}  // namespace norvex
