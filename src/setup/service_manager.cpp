#include "setup/service_manager.h"

namespace norvex {

SetupCommand EnableAndStartCommand(const std::vector<std::string>& units) {
  std::vector<std::string> args{"enable", "--now"};
  args.insert(args.end(), units.begin(), units.end());
  return SystemctlCommand(std::move(args));
}

SetupCommand RestartCommand(std::string_view unit) {
  return SystemctlCommand({"restart", std::string(unit)});
}

SetupCommand IsActiveCommand(std::string_view unit) {
  return SystemctlCommand({"is-active", std::string(unit)});
}

}  // namespace norvex
