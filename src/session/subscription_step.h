#pragma once
// The web wizard's access to the Norvex Subscription repository: where the credentials come
// from, the secrets the repository step is redacted with, and the discovery of the newest
// release.

#include <jansson.h>

#include <string>
#include <vector>

#include "session/session_context.h"
#include "setup/subscription.h"

namespace norvex {

class WsCodec;

struct SubscriptionCredentials {
  std::string login;
  std::string password;
  std::string config;  // CurlCredentialConfig of both; empty in a dry run
};

// The credentials of a "repository" step for the subscription repository.
SubscriptionCredentials GatherSubscriptionCredentials(WsCodec& codec, json_t* request,
                                                      const SessionContext& ctx);

// extra, then the request's login and password, then the session's admin password.
std::vector<std::string> CollectRedactions(json_t* request, const std::vector<std::string>& extra);

// The release to use; "newest-release" in a dry run.
std::string DiscoverSubscriptionRelease(WsCodec& codec, const SessionContext& ctx,
                                        const std::vector<std::string>& secrets,
                                        const std::string& credential_config);

}  // namespace norvex
