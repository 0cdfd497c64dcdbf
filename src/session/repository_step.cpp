// The web wizard's "repository" step: the repository helper for the chosen repository is
// downloaded into a private file, run and removed, then the package metadata is refreshed.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/platform.h"
#include "session/events.h"
#include "session/protocol.h"
#include "session/session_context.h"
#include "session/session_step_io.h"
#include "setup/package_tools.h"
#include "setup/repository.h"
#include "session/subscription_step.h"
#include "session/web_steps.h"

namespace norvex {
namespace {

struct RepositoryRequest {
  std::string distro;
  std::string version;
  std::string repository;
  std::string repo_os_path;
};

RepositoryRequest ReadRepositoryRequest(json_t* request) {
  return RepositoryRequest{RequestText(request, "distro"), RequestText(request, "version"),
                           RequestText(request, "repository"),
                           RequestText(request, "repo_os_path")};
}

// The derived path of a supported platform, otherwise the browser's manual choice.
std::string ChooseRepositoryOsPath(const OsInfo& os, const std::string& requested) {
  if (IsSupportedPlatform(os, os.package_manager)) {
    std::string derived = RepositoryOsPath(os.id, os.version_id);
    if (!requested.empty() && requested != derived) {
      throw std::runtime_error(
          "This distribution was recognised, so its Norvex repository cannot be selected "
          "manually.");
    }
    return derived;
  }
  if (requested.empty()) {
    throw std::runtime_error(
        "This Linux distribution was not recognised. Select a compatible Norvex repository "
        "manually to continue.");
  }
  if (!IsValidRepositoryOsPath(requested)) {
    throw std::runtime_error("Invalid Norvex repository selection.");
  }
  return requested;
}

// Login, password and curl configuration; all empty for the community repository.
struct RepositoryAccess {
  bool pass_credentials = false;
  std::string credential_config;
  std::vector<std::string> secrets;
  std::string release;
};

RepositoryAccess PrepareAccess(WsCodec& codec, json_t* request, const SessionContext& ctx,
                               const std::string& repository) {
  RepositoryAccess access;
  if (repository != kSubscriptionRepository) {
    access.secrets = CollectRedactions(request, {});
    return access;
  }
  SubscriptionCredentials credentials = GatherSubscriptionCredentials(codec, request, ctx);
  access.pass_credentials = true;
  access.credential_config = std::move(credentials.config);
  std::vector<std::string> extra;
  if (!ctx.setup.IsDryRun()) extra = {credentials.login, credentials.password};
  LearnSessionSecrets(extra);
  access.secrets = CollectRedactions(request, extra);
  access.release =
      DiscoverSubscriptionRelease(codec, ctx, access.secrets, access.credential_config);
  return access;
}

int DownloadHelper(SetupCommand download, const TemporaryHelperFile& file, WsCodec& codec,
                   const SessionContext& ctx, const RepositoryAccess& access) {
  InsertOutputFile(download, file.path());
  if (access.pass_credentials) {
    return web::RunWithInput(download, access.credential_config, codec, ctx, access.secrets);
  }
  return web::Run(download, codec, ctx, access.secrets);
}

}  // namespace

int ConfigureRepository(WsCodec& codec, json_t* request, const SessionContext& ctx) {
  const RepositoryRequest fields = ReadRepositoryRequest(request);
  const OsInfo os = SessionOsInfo(ctx);
  if (fields.distro != os.id || fields.version != os.version_id) {
    throw std::runtime_error("The detected platform changed. Reload the setup wizard.");
  }
  if (!IsKnownPackageManager(os.package_manager)) {
    throw std::runtime_error(PackageManagerError(os));
  }
  const std::string repo_os_path = ChooseRepositoryOsPath(os, fields.repo_os_path);
  if (fields.repository != kCommunityRepository && fields.repository != kSubscriptionRepository) {
    throw std::runtime_error("Select a supported Norvex repository.");
  }

  const RepositoryAccess access = PrepareAccess(codec, request, ctx, fields.repository);
  SendOutput(codec, "Downloading the Norvex repository helper for " + repo_os_path + ".",
             access.secrets);
  const SetupCommand download = HelperDownloadCommand(repo_os_path, fields.repository,
                                                      access.pass_credentials, access.release);
  TemporaryHelperFile file(ctx.setup);
  if (DownloadHelper(download, file, codec, ctx, access) != 0) {
    file.Remove();
    throw std::runtime_error(HelperDownloadFailureMessage(repo_os_path, access.pass_credentials));
  }

  SendOutput(codec, "Installing the approved Norvex repository.", access.secrets);
  const int helper_status = web::Run(HelperRunCommand(file.path()), codec, ctx, access.secrets);
  file.Remove();
  if (helper_status != 0) return helper_status;

  const std::optional<SetupCommand> refresh = RefreshMetadataCommand(os.package_manager);
  if (!refresh) return 0;
  SendOutput(codec, "Refreshing package metadata.", access.secrets);
  return web::Run(*refresh, codec, ctx, access.secrets);
}

}  // namespace norvex
