/*
 * Keeps the secrets shared by the wizard's connections and splits the interruption report into
 * lines. Secrets are read and added under the state lock and handed out as a copy, so callers can
 * redact without holding it. The record path and the report are read without that lock.
 */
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

std::optional<std::string> WizardSession::RecordPath() const {
  return record_ != nullptr ? record_->Path() : std::nullopt;
}

std::vector<std::string> WizardSession::InterruptionLines(int signal) const {
  std::vector<std::string> lines;
  if (!interruption_report_) return lines;
  const std::string report = interruption_report_(signal);
  std::size_t start = 0;
  // Cuts at each newline: "a\nb" gives "a" here and "b" from the remainder below, while "a\n"
  // gives just "a". Blank lines inside the report are kept as empty strings.
  for (std::size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(report.substr(start, end - start));
  }
  if (start < report.size()) lines.push_back(report.substr(start));
  return lines;
}

}  // namespace norvex
