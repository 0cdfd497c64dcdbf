/*
 * Looks up tools, runs or previews commands and keeps track of temporary scripts for the setup
 * operations. Both run methods go through RunImpl, which announces the command, stops there in a
 * dry run, and otherwise waits for package locks and runs it with ResolveTool as the lookup. The
 * tool cache and the script map have a mutex each, so lookups and script handling do not block
 * each other. A script made by CreateTemporaryScript stays registered until RemoveTemporaryScript
 * gets the same path.
 */
#include "exec/setup_context.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/path_lookup.h"
#include "exec/interruption.h"
#include "exec/package_lock.h"
#include "exec/temporary_files.h"

namespace norvex {
namespace {

bool PostInstallApplies(const SetupToolInfo& info, PackageManager pm) {
  const int bit = static_cast<int>(pm);
  // The range is tested before the shift, because shifting by a negative count is undefined and
  // the mask has only bits 0 to 7. A manager of value 2 tests mask 4.
  return info.requirement == ToolRequirement::PostInstall && bit >= 0 && bit < 8 &&
         (info.post_install_managers & (1u << bit)) != 0;
}

bool StartupApplies(const SetupToolInfo& info, PackageManager pm) {
  return info.requirement == ToolRequirement::Startup ||
         (info.requirement == ToolRequirement::PackageManagerTool && info.package_manager == pm);
}

// The names, in enumeration order, of the tools that apply to pm and cannot be resolved.
std::vector<std::string> MissingTools(const SetupContext& setup, PackageManager pm,
                                      bool (*applies)(const SetupToolInfo&, PackageManager)) {
  std::vector<std::string> missing;
  for (int i = 0; i < kSetupToolCount; ++i) {
    const auto tool = static_cast<SetupTool>(i);
    // HasTool takes the tool lock for each lookup, so this loop must not run with that lock held.
    if (applies(ToolInfo(tool), pm) && !setup.HasTool(tool)) {
      missing.push_back(ToolName(tool));
    }
  }
  return missing;
}

}  // namespace

bool IsRunningAsRoot() { return ::geteuid() == 0; }

SetupContext::SetupContext(bool dry_run, PathTrust path_trust)
    : dry_run_(dry_run), path_trust_(std::move(path_trust)) {}

std::shared_ptr<const CheckedDirectory> SetupContext::CheckDirectory(
    const std::filesystem::path& directory, MissingDirectories missing) const {
  if (dry_run_) return nullptr;
  return std::make_shared<const CheckedDirectory>(directory, path_trust_, missing);
}

std::optional<std::string> SetupContext::ResolveTool(SetupTool tool) const {
  // Throws for a value outside the enumeration, before that value is used as an index into the
  // cache.
  const SetupToolInfo& info = ToolInfo(tool);
  std::lock_guard lock(tool_lock_);
  std::optional<std::string>& cached = tool_cache_[static_cast<std::size_t>(tool)];
  // A cached path is tested again on each call, so a tool removed or replaced during the run is
  // looked up anew. A failed search leaves the entry empty, so a tool installed later is found by
  // the next call.
  if (cached && IsExecutable(*cached)) {
    return cached;
  }
  cached = FindOnPath(std::string(info.executable));
  return cached;
}

std::vector<std::string> SetupContext::MissingStartupTools(PackageManager pm) const {
  return MissingTools(*this, pm, StartupApplies);
}

std::vector<std::string> SetupContext::MissingPostInstallTools(PackageManager pm) const {
  return MissingTools(*this, pm, PostInstallApplies);
}

int SetupContext::RunImpl(const SetupCommand& command, const std::string* input,
                          OutputCallback output, CommandStartCallback start,
                          DryRunCompletionCallback completion) const {
  ThrowIfInterrupted();  // also a dry run previews nothing more after a signal
  const bool has_input = input != nullptr;
  // The start callback comes before the lock wait, so the command is announced before any message
  // about waiting.
  if (start) {
    start(command, dry_run_, has_input);
  }
  // A dry run reports success without waiting for locks or looking up the tool.
  if (dry_run_) {
    if (completion) {
      completion(has_input);
    }
    return 0;
  }
  const std::vector<std::string>& locks = PackageLockFiles(command.tool);
  const auto say = [&output](std::string_view line) {
    if (!output) return;
    output(line, "stdout");
    output.EndOfBurst();  // shown now, not with the command's first output
  };
  AwaitFreeLocks(locks, kPackageLockTimeout, say);
  // A copy is kept because output is moved into the runner, while the lock message below still
  // needs a callback. The say function refers to output and must not be called after that move.
  const OutputCallback shown = output;
  const int status = RunCommandImpl(command, input, std::move(output),
                                    [this](SetupTool tool) { return ResolveTool(tool); });
  // A lock taken between the wait and the command's own: the failure is the holder's.
  if (status != 0 && shown) {
    // The holder is looked up only after the failure, and the line is extra information: the
    // command's status is returned unchanged.
    if (const std::optional<LockHolder> holder = FindLockHolder(locks)) {
      shown("The package lock is held by " + LockHolderText(*holder) + ".", "stderr");
    }
  }
  return status;
}

int SetupContext::RunCommand(const SetupCommand& command, OutputCallback output,
                             CommandStartCallback start,
                             DryRunCompletionCallback completion) const {
  return RunImpl(command, nullptr, std::move(output), std::move(start), std::move(completion));
}

int SetupContext::RunCommandWithInput(const SetupCommand& command, const std::string& input,
                                      OutputCallback output, CommandStartCallback start,
                                      DryRunCompletionCallback completion) const {
  // The pointer is what marks input as present, so an empty string still counts as input.
  return RunImpl(command, &input, std::move(output), std::move(start), std::move(completion));
}

std::filesystem::path SetupContext::CreateTemporaryScript(const std::string& prefix) {
  if (dry_run_) {
    throw std::logic_error("Cannot create a temporary file in dry-run mode");
  }
  // The script exists on disk before it is registered below.
  PrivateScript script = CreatePrivateScript(prefix);
  TemporaryScript entry{script.directory,
                        UniqueFd(::open(script.directory.c_str(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                        nullptr};
  // Without the descriptor the script is still removed on every other path.
  if (entry.directory_fd.Valid()) {
    entry.remove_on_abort = std::make_unique<RemoveOnAbort>(
        entry.directory_fd.Get(), script.directory.string(), script.file.filename().string());
  }
  // The lock covers only the map; the file and the abort object are made before it is taken.
  std::lock_guard lock(file_lock_);
  temporary_files_.emplace(script.file, std::move(entry));
  return script.file;
}

void SetupContext::RemoveTemporaryScript(const std::filesystem::path& path) {
  if (dry_run_) {
    return;
  }
  // The file goes first, since remove deletes a directory only when it is empty. If a removal
  // throws, the entry stays in the map and its abort cleanup stays registered. A path not in the
  // map loses only its file.
  std::filesystem::remove(path);
  std::lock_guard lock(file_lock_);
  const auto entry = temporary_files_.find(path);
  if (entry != temporary_files_.end()) {
    std::filesystem::remove(entry->second.directory);
    temporary_files_.erase(entry);
  }
}

}  // namespace norvex
