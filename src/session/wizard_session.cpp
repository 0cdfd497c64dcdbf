#include "session/wizard_session.h"

#include "setup/step_io.h"

namespace norvex {

std::vector<std::string> WizardSession::KnownSecrets() {
  LockedSessionState state(*this);
  std::vector<std::string> secrets = state->learnt_secrets;
  if (!state->admin_password.empty()) secrets.push_back(state->admin_password);
  return secrets;
}

void WizardSession::LearnSecrets(const std::vector<std::string>& secrets) {
  LockedSessionState state(*this);
  for (const std::string& secret : secrets) AddKnownSecret(state->learnt_secrets, secret);
}

}  // namespace norvex
