/*
 * Finds the newest subscription release by downloading the release index, collecting its lines in
 * memory and picking the release from that text. Failures are reported through io and give an
 * empty result.
 */
#include "setup/release_discovery.h"

#include <string_view>

#include "setup/subscription.h"

namespace norvex {

std::optional<std::string> DiscoverSubscriptionRelease(StepIo& io,
                                                       const std::string& credential_config) {
  std::string index;
  // Puts a line break after each line, so that neighbouring index lines do not run together.
  const auto collect = [&index](std::string_view line, std::string_view) {
    index.append(line);
    index += '\n';
  };
  const SetupCommand download = ReleaseIndexCommand(true);
  io.Say("Downloading the Norvex Subscription release index from " + download.args.back() + ".");
  const int status = io.RunCollecting(download, credential_config, collect);
  // Comes before the status and index checks, since a dry run has no index to examine.
  if (io.setup().IsDryRun()) return std::string(kDryRunReleasePlaceholder);
  if (status != 0) {
    io.Fail("Unable to retrieve the Norvex Subscription release index.");
    return std::nullopt;
  }
  std::string release = NewestReleaseFromIndex(index);
  if (release.empty()) {
    io.Fail("The Norvex Subscription release index contains no valid release.");
    return std::nullopt;
  }
  io.Say("Using Norvex Subscription release " + release + ".");
  return release;
}

}  // namespace norvex
