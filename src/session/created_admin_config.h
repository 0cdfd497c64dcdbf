#pragma once
// The admin configuration the web session recorded as created.

#include <filesystem>
#include <string>

#include "exec/checked_directory.h"

namespace norvex {

class WizardSession;

// Returns when path (its directory checked with trust) is still the file the web session
// recorded as created, holding AdminConfigText(password); otherwise throws
// std::runtime_error with the refusal text. Takes the wizard's state lock briefly.
void VerifyAdminConfigUnchanged(WizardSession& wizard, const std::filesystem::path& path,
                                const PathTrust& trust,
                                const std::string& password);

}  // namespace norvex
