#pragma once
// The web server in front of the web UI: its unit, TLS, SELinux and the proxy service.

#include <string>
#include <vector>

#include "exec/setup_command.h"
#include "host/package_manager.h"

namespace norvex {

// Throws std::invalid_argument "Unsupported package manager: unknown" for Unknown and
// "Unsupported package manager" outside the enumeration; returns for the four supported.
void RequireWebServerPackageManager(PackageManager pm);

// "apache2" (apt, zypper) or "httpd" (dnf, yum). Throws std::invalid_argument
// "Unsupported package manager: unknown" for Unknown and "Unsupported package manager"
// outside the enumeration.
std::string WebServerServiceName(PackageManager pm);

// The commands switching TLS on, in order: apt a2enmod ssl, a2ensite default-ssl;
// dnf/yum none; zypper a2enmod ssl, a2enflag SSL, SuseTlsCommand(). Same errors.
std::vector<SetupCommand> WebServerSslCommands(PackageManager pm);

// sh -c <script> norvex-setup <install> <openssl> <chmod> <cat>: self-signed certificate
// (kept when present), key mode 0600 and the TLS virtual host file.
SetupCommand SuseTlsCommand();
std::string_view SuseTlsScript();

// sh -c <script> norvex-setup <getenforce> <setsebool>: lets the web server open network
// connections when SELinux is enforcing; otherwise does nothing.
SetupCommand SelinuxNetworkCommand();

// systemctl enable --now norvex-webui-proxy
SetupCommand EnableWebUiProxyCommand();
// systemctl enable --now <web server>
SetupCommand EnableWebServerCommand(PackageManager pm);
// systemctl restart <web server>
SetupCommand RestartWebServerCommand(PackageManager pm);

// "Required post-install tool(s) not found in PATH:" and " <name>" for each tool.
std::string MissingPostInstallToolsMessage(const std::vector<std::string>& tools);

}  // namespace norvex
