#pragma once
// The unattended installation's choices, taken from the command line.

#include <optional>
#include <string>
#include <vector>

#include "setup/credentials_file.h"

namespace norvex {

struct UnattendedOptions {
  std::vector<std::string> override_repo_urls;  // every --override-repo-url
  std::vector<std::string> extra_packages;      // every --extra-package, in order
  bool install_webui = true;
  bool install_tape_support = true;
  bool allow_tape_repositories = false;
  std::string subscription_credentials_file;  // --subscription-credentials; empty: none
  // Read from that file once the options passed their checks; the subscription repository
  // is used where they are given.
  std::optional<SubscriptionCredentials> subscription;
};

}  // namespace norvex
