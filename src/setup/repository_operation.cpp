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

std::string HelperUrlOf(const RepositoryChoice& choice, const std::string& release) {
  return HelperDownloadCommand(choice.repo_os_path, choice.repository, PassesCredentials(choice),
                               release)
      .args.back();
}

std::string HelperDownloadLine(const RepositoryChoice& choice, const std::string& release) {
  return "Downloading the Norvex repository helper for " + choice.repo_os_path + " from " +
         HelperUrlOf(choice, release) + ".";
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

int RefreshMetadata(StepIo& io, PackageManager pm, const std::string& repository_url) {
  const std::optional<SetupCommand> refresh = RefreshMetadataCommand(pm);
  if (!refresh) return 0;
  io.Say("Refreshing package metadata.");
  const std::string host = UrlHost(repository_url);
  if (pm != PackageManager::Apt || host.empty()) return io.Run(*refresh);
  std::optional<AptFetchFailure> failed;
  const int status = io.RunWatching(*refresh, [&](std::string_view line) {
    std::optional<AptFetchFailure> failure = ParseAptFetchFailure(line);
    if (!failed && failure && UrlHost(failure->url) == host) failed = std::move(failure);
  });
  if (status != 0 || !failed) return status;
  return io.Fail(NorvexIndexNotFetchedMessage(*failed));
}

std::string NorvexIndexNotFetchedMessage(const AptFetchFailure& failure) {
  std::string message = "The package index of the Norvex repository could not be fetched from " +
                        failure.url;
  if (!failure.reason.empty()) message += ": " + failure.reason;
  return message +
         ". Its packages cannot be installed; check this host's network access to the "
         "repository and run norvex-setup again.";
}

}  // namespace norvex
