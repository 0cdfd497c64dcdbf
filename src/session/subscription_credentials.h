#pragma once
// The web wizard's access to the Norvex Subscription repository: where the credentials come
// from and the secrets the repository step is redacted with.

#include <string>
#include <vector>

#include "session/session_context.h"
#include "session/step_request.h"

namespace norvex {

class WsCodec;
class WizardSession;

struct SubscriptionCredentials {
  std::string login;
  std::string password;
  std::string config;  // CurlCredentialConfig of both; empty in a dry run
};

// The credentials of a "repository" step for the subscription repository.
SubscriptionCredentials GatherSubscriptionCredentials(WsCodec& codec,
                                                      const RepositoryRequest& request,
                                                      const SessionContext& ctx);

// extra, then the request's login and password, then the secrets the wizard knows.
std::vector<std::string> CollectRedactions(WizardSession& wizard, const RepositoryRequest& request,
                                           const std::vector<std::string>& extra);

}  // namespace norvex
