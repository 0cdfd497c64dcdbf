#pragma once
// The web wizard's access to the Norvex Subscription repository: where the credentials come
// from and the secrets the repository step is redacted with.

#include <jansson.h>

#include <string>
#include <vector>

#include "session/session_context.h"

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

}  // namespace norvex
