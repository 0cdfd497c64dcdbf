#pragma once
// The terminal wizard's discovery of the newest Norvex Subscription release.

#include <string>
#include <vector>

#include "exec/setup_context.h"

namespace norvex {

// Fetches the release index with the credential configuration on standard input and returns
// the newest release ("newest-release" under --dry, where nothing is fetched). Prints the
// "[preview] " line under --dry and "Using Norvex Subscription release <release>." otherwise.
// Throws std::runtime_error when the index cannot be fetched or lists no release.
std::string DiscoverTerminalSubscriptionRelease(const SetupContext& setup,
                                                const std::string& credential_config,
                                                const std::vector<std::string>& redactions);

}  // namespace norvex
