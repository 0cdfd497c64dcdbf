// The "repository" request handler of the web wizard: the repository helper for the chosen
// repository is downloaded into a private file, run and removed, then the package metadata
// is refreshed.

#include <stdexcept>
#include <string>
#include <vector>

#include "host/platform.h"
#include "session/session_context.h"
#include "session/session_step_io.h"
#include "session/subscription_credentials.h"
#include "session/step_table.h"
#include "session/wizard_session.h"
#include "setup/package_tools.h"
#include "setup/repository.h"
#include "setup/repository_operation.h"

namespace norvex {
namespace {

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
    // A distribution it recognised is told what is missing instead.
    const std::string reason = IsRecognisedWithoutVersion(os)
                                   ? MissingVersionText(os)
                                   : "This Linux distribution was not recognised.";
    throw std::runtime_error(reason +
                             " Select a compatible Norvex repository manually to continue.");
  }
  if (!IsValidRepositoryOsPath(requested)) {
    throw std::runtime_error("Invalid Norvex repository selection.");
  }
  return requested;
}

// The curl configuration (empty for the community repository and in a dry run) and the
// secrets the step is redacted with.
struct RepositoryAccess {
  std::string credential_config;
  std::vector<std::string> secrets;
};

RepositoryAccess PrepareAccess(WsCodec& codec, const RepositoryRequest& request,
                               const SessionContext& ctx) {
  RepositoryAccess access;
  if (request.repository != kSubscriptionRepository) {
    access.secrets = CollectRedactions(ctx.wizard, request, {});
    return access;
  }
  SubscriptionCredentials credentials = GatherSubscriptionCredentials(codec, request, ctx);
  access.credential_config = std::move(credentials.config);
  std::vector<std::string> extra;
  if (!ctx.setup.IsDryRun()) extra = {credentials.login, credentials.password};
  ctx.wizard.LearnSecrets(extra);
  access.secrets = CollectRedactions(ctx.wizard, request, extra);
  return access;
}

}  // namespace

int ConfigureRepository(WsCodec& codec, const RepositoryRequest& fields,
                        const SessionContext& ctx) {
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

  const RepositoryAccess access = PrepareAccess(codec, fields, ctx);
  SessionStepIo io(codec, ctx, access.secrets);
  const RepositoryChoice choice{repo_os_path, fields.repository, access.credential_config};
  if (const int rc = web::InstallRepositoryHelper(io, choice); rc != 0) return rc;
  return RefreshMetadata(io, os.package_manager, HelperUrlOf(choice));
}

}  // namespace norvex

namespace norvex::web {

int InstallRepositoryHelper(StepIo& io, const RepositoryChoice& choice) {
  std::string release;
  if (const int rc = FindHelperRelease(io, choice, release); rc != 0) return rc;
  io.Say(HelperDownloadLine(choice, release));
  TemporaryHelperFile file(io.setup());
  if (const int rc = DownloadHelper(io, choice, release, file); rc != 0) return rc;
  io.Say("Installing the approved Norvex repository.");
  return RunHelper(io, file);
}

}  // namespace norvex::web
