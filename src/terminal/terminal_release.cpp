// The terminal wizard's discovery of the newest Norvex Subscription release.

#include "terminal/terminal_release.h"

#include <iostream>
#include <stdexcept>
#include <string_view>

#include "setup/subscription.h"
#include "terminal/terminal_run.h"

namespace norvex {

std::string DiscoverTerminalSubscriptionRelease(const SetupContext& setup,
                                                const std::string& credential_config,
                                                const std::vector<std::string>& redactions) {
  std::string index;
  const auto collect = [&index](std::string_view line, std::string_view) {
    index.append(line);
    index += '\n';
  };
  const int status = setup.RunCommandWithInput(ReleaseIndexCommand(true), credential_config,
                                               collect, terminal::PreviewOnDryRun(redactions));
  if (setup.IsDryRun()) return std::string(kDryRunReleasePlaceholder);
  if (status != 0) {
    throw std::runtime_error("Unable to retrieve the Norvex Subscription release index.");
  }
  const std::string release = NewestReleaseFromIndex(index);
  if (release.empty()) {
    throw std::runtime_error("The Norvex Subscription release index contains no valid release.");
  }
  std::cout << "Using Norvex Subscription release " << release << ".\n";
  return release;
}

}  // namespace norvex
