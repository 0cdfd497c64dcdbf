#include "setup/repository_operation.h"

#include <optional>
#include <stdexcept>

#include "setup/package_tools.h"
#include "setup/release_discovery.h"

namespace norvex {
namespace {

bool PassesCredentials(const RepositoryChoice& choice) {
  return choice.repository == kSubscriptionRepository;
}

}  // namespace

int FindHelperRelease(StepIo& io, const RepositoryChoice& choice, std::string& release) {
  release.clear();
  if (!PassesCredentials(choice)) return 0;
  std::optional<std::string> found;
  try {
    found = DiscoverSubscriptionRelease(io, choice.credential_config);
  } catch (const std::runtime_error& error) {
    return io.Fail(error.what());
  }
  if (!found) return 1;
  release = *found;
  return 0;
}

std::string HelperDownloadLine(const RepositoryChoice& choice, const std::string& release) {
  const SetupCommand download = HelperDownloadCommand(choice.repo_os_path, choice.repository,
                                                      PassesCredentials(choice), release);
  return "Downloading the Norvex repository helper for " + choice.repo_os_path + " from " +
         download.args.back() + ".";
}

int DownloadHelper(StepIo& io, const RepositoryChoice& choice, const std::string& release,
                   TemporaryHelperFile& file) {
  const bool pass_credentials = PassesCredentials(choice);
  SetupCommand download =
      HelperDownloadCommand(choice.repo_os_path, choice.repository, pass_credentials, release);
  InsertOutputFile(download, file.path());
  const int status =
      pass_credentials ? io.RunWithInput(download, choice.credential_config) : io.Run(download);
  if (status == 0) return 0;
  file.Remove();
  return io.Fail(HelperDownloadFailureMessage(choice.repo_os_path, pass_credentials));
}

int RunHelper(StepIo& io, TemporaryHelperFile& file) {
  const int status = io.Run(HelperRunCommand(file.path()));
  file.Remove();
  return status;
}

int RefreshMetadata(StepIo& io, PackageManager pm) {
  const std::optional<SetupCommand> refresh = RefreshMetadataCommand(pm);
  if (!refresh) return 0;
  io.Say("Refreshing package metadata.");
  return io.Run(*refresh);
}

}  // namespace norvex
