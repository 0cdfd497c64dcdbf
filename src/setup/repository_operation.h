#pragma once
// The repository operation: the Norvex repository helper of the chosen repository
// downloaded into a private file, run and removed, and the package metadata refresh.

#include <string>

#include "host/package_manager.h"
#include "setup/step_io.h"

namespace norvex {

struct RepositoryChoice {
  std::string repo_os_path;
  std::string repository;         // kCommunityRepository or kSubscriptionRepository
  std::string credential_config;  // curl configuration for the subscription; empty in a dry run
};

// The two front-ends differ in when the private file is made and in what they say.
enum class RepositoryOrder {
  // The file is made once the download is announced, a failure to make it propagates, and
  // "Installing the approved Norvex repository." precedes the helper.
  WebStep,
  // The file is made first, before the release is looked up; a failure to make it is
  // io.Fail "Unable to create a private repository setup file.\n<reason>".
  TerminalStage,
};

// For the subscription repository the newest release is discovered first, with the
// credential configuration on standard input, which the download gets too; an error
// thrown while looking it up becomes io.Fail with its text. Returns the helper's status,
// what io.Fail returned when the file, the release or the download failed (1 when the
// release was not found). The file is removed in every case.
int DownloadAndRunHelper(StepIo& io, const RepositoryChoice& choice, RepositoryOrder order);

// "Refreshing package metadata." and the package manager's refresh command, where it has
// one; its status (0 without one).
int RefreshMetadata(StepIo& io, PackageManager pm);

}  // namespace norvex
