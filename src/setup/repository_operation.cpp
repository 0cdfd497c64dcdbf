#include "setup/repository_operation.h"

#include <optional>
#include <stdexcept>

#include "setup/package_tools.h"
#include "setup/release_discovery.h"
#include "setup/repository.h"

namespace norvex {
namespace {

constexpr const char* kHelperFileFailure = "Unable to create a private repository setup file.\n";

// The release the helper URL names: "" for the community repository.
std::optional<std::string> ReleaseFor(StepIo& io, const RepositoryChoice& choice) {
  if (choice.repository != kSubscriptionRepository) return std::string();
  return DiscoverSubscriptionRelease(io, choice.credential_config);
}

int DownloadHelper(StepIo& io, const RepositoryChoice& choice, const std::string& release,
                   const TemporaryHelperFile& file) {
  const bool pass_credentials = choice.repository == kSubscriptionRepository;
  SetupCommand download =
      HelperDownloadCommand(choice.repo_os_path, choice.repository, pass_credentials, release);
  InsertOutputFile(download, file.path());
  return pass_credentials ? io.RunWithInput(download, choice.credential_config) : io.Run(download);
}

}  // namespace

int DownloadAndRunHelper(StepIo& io, const RepositoryChoice& choice, RepositoryOrder order) {
  const bool web = order == RepositoryOrder::WebStep;
  std::optional<TemporaryHelperFile> file;
  if (!web) {
    try {
      file.emplace(io.setup());
    } catch (const std::runtime_error& error) {
      return io.Fail(kHelperFileFailure + std::string(error.what()));
    }
  }
  std::optional<std::string> release;
  try {
    release = ReleaseFor(io, choice);
  } catch (const std::runtime_error& error) {
    if (file) file->Remove();
    return io.Fail(error.what());
  }
  if (!release) {
    if (file) file->Remove();
    return 1;
  }

  io.Say("Downloading the Norvex repository helper for " + choice.repo_os_path + ".");
  if (web) file.emplace(io.setup());
  if (DownloadHelper(io, choice, *release, *file) != 0) {
    file->Remove();
    return io.Fail(HelperDownloadFailureMessage(choice.repo_os_path,
                                                choice.repository == kSubscriptionRepository));
  }
  if (web) io.Say("Installing the approved Norvex repository.");
  const int status = io.Run(HelperRunCommand(file->path()));
  file->Remove();
  return status;
}

int RefreshMetadata(StepIo& io, PackageManager pm) {
  const std::optional<SetupCommand> refresh = RefreshMetadataCommand(pm);
  if (!refresh) return 0;
  io.Say("Refreshing package metadata.");
  return io.Run(*refresh);
}

}  // namespace norvex
