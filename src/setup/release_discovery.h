#pragma once
// The discovery of the newest Norvex Subscription release.

#include <optional>
#include <string>

#include "setup/step_io.h"

namespace norvex {

// Fetches the release index with the credential configuration on standard input (the
// command announced as io announces a command whose output is read, the output itself not
// shown) and says "Using Norvex Subscription release <release>.". In a dry run nothing is
// fetched and kDryRunReleasePlaceholder is returned. When the index cannot be fetched or
// lists no release, io.Fail is called and nothing is returned.
std::optional<std::string> DiscoverSubscriptionRelease(StepIo& io,
                                                       const std::string& credential_config);

}  // namespace norvex
