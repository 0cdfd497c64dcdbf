#pragma once
// The setup progress of the web wizard, as every connection of one server sees it. Owned
// and locked by WizardSession (session/wizard_session.h).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "session/step_request.h"
#include "setup/tape_support.h"

namespace norvex {

struct SessionState {
  std::set<WebStep> completed;  // steps that succeeded outside a dry run
  bool finished = false;        // "smoke_test" succeeded

  // Written by the admin handler when it has created the admin configuration.
  std::string admin_password;
  bool admin_created = false;
  std::uint64_t admin_file_device = 0;
  std::uint64_t admin_file_inode = 0;

  // Secrets learnt by earlier steps (the subscription login and password), kept so that
  // every later line is redacted with them; never shortened.
  std::vector<std::string> learnt_secrets;

  // The package choices of the latest run of "packages", as it was asked for: a request
  // with other choices does not follow that run.
  std::optional<TapeSupportOptions> packages_run_choices;
  // The package choices "packages" succeeded with; none before it did.
  std::optional<TapeSupportOptions> installed_choices;
};

}  // namespace norvex
