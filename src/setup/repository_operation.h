#pragma once
// The repository operations: the release of the chosen repository looked up, the Norvex
// repository helper downloaded into a private file, run and removed, and the package
// metadata refresh. Each front-end makes the private file (TemporaryHelperFile) where its
// order needs it and says its own lines between them.

#include <string>

#include "host/package_manager.h"
#include "setup/apt_fetch_failures.h"
#include "setup/repository.h"
#include "setup/step_io.h"

namespace norvex {

struct RepositoryChoice {
  std::string repo_os_path;
  std::string repository;         // kCommunityRepository or kSubscriptionRepository
  std::string credential_config;  // curl configuration for the subscription; empty in a dry run
};

// The release the helper URL names, into release: "" for the community repository; for the
// subscription the newest release, discovered with the credential configuration on
// standard input. 0, 1 when no release was found, or io.Fail with the text of an error
// thrown while looking it up.
int FindHelperRelease(StepIo& io, const RepositoryChoice& choice, std::string& release);

// The URL the helper of the choice is downloaded from (release: the subscription's).
std::string HelperUrlOf(const RepositoryChoice& choice, const std::string& release = "");

// "Downloading the Norvex repository helper for <repo_os_path> from <helper URL>."
std::string HelperDownloadLine(const RepositoryChoice& choice, const std::string& release);

// The helper of the release downloaded into file (the subscription's with the credential
// configuration on standard input); 0, or io.Fail with HelperDownloadFailureMessage once
// the file was removed.
int DownloadHelper(StepIo& io, const RepositoryChoice& choice, const std::string& release,
                   TemporaryHelperFile& file);

// The downloaded helper run and its file removed; the helper's status.
int RunHelper(StepIo& io, TemporaryHelperFile& file);

// "Refreshing package metadata." and the package manager's refresh command, where it has
// one; its status (0 without one).
// On apt, with the URL of the Norvex repository's helper (or the override URL): an index of
// a repository on that host which apt-get could not fetch (it only warns, and succeeds)
// fails at once, with NorvexIndexNotFetchedMessage.
int RefreshMetadata(StepIo& io, PackageManager pm, const std::string& repository_url = "");

// "The package index of the Norvex repository could not be fetched from <URL>: <reason>. ..."
std::string NorvexIndexNotFetchedMessage(const AptFetchFailure& failure);

}  // namespace norvex
