#pragma once
// The unattended installation's choices, taken from the command line.

#include <string>
#include <vector>

namespace norvex {

struct UnattendedOptions {
  std::vector<std::string> override_repo_urls;  // every --override-repo-url
  std::vector<std::string> extra_packages;      // every --extra-package, in order
  bool install_webui = true;
  bool install_tape_support = true;
  bool allow_tape_repositories = false;
};

}  // namespace norvex
