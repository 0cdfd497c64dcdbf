#pragma once
// The host's service manager: every systemctl command line norvex-setup runs.
// Each is an ordinary SetupCommand; exit status 0 means the request took effect.

#include <string>
#include <string_view>
#include <vector>

#include "exec/setup_command.h"

namespace norvex {

inline constexpr std::string_view kPostgresqlUnit = "postgresql";
// The director is restarted under this name on every host, apt included.
inline constexpr std::string_view kDirectorRestartUnit = "norvex-dir";
inline constexpr std::string_view kWebUiProxyUnit = "norvex-webui-proxy";

// systemctl "enable" "--now" <units...>; status 0 means every unit is enabled and running.
SetupCommand EnableAndStartCommand(const std::vector<std::string>& units);

// systemctl "restart" <unit>
SetupCommand RestartCommand(std::string_view unit);

// systemctl "is-active" <unit>; status 0 exactly when the unit is active.
SetupCommand IsActiveCommand(std::string_view unit);

}  // namespace norvex
