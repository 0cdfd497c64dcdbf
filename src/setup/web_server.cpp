#include "setup/web_server.h"

#include <stdexcept>

#include "setup/service_manager.h"

namespace norvex {
namespace {

// $1 install, $2 openssl, $3 chmod, $4 cat. An existing certificate is kept; the key's mode
// and the virtual host file are set on every run. The key generation's progress lines (dots,
// plus signs, asterisks; dashes after them) are dropped; every other line of openssl goes
// to standard error. No version of openssl req on the supported hosts has a quiet option.
constexpr std::string_view kSuseTlsScript =
    "\"$1\" -d -m 0755 /etc/apache2/ssl.crt && \"$1\" -d -m 0700 /etc/apache2/ssl.key && "
    "{ test -s /etc/apache2/ssl.crt/norvex-setup.crt || { output=$(\"$2\" req -x509 -nodes "
    "-newkey rsa:2048 -days 397 -subj /CN=localhost -keyout /etc/apache2/ssl.key/norvex-setup.key "
    "-out /etc/apache2/ssl.crt/norvex-setup.crt 2>&1); status=$?; printf '%s\\n' \"$output\" | "
    "while IFS= read -r line; do case $line in *[!.+*-]*) printf '%s\\n' \"$line\" >&2;; esac; "
    "done; [ \"$status\" -eq 0 ]; }; } && \"$3\" 0600 /etc/apache2/ssl.key/norvex-setup.key "
    "&& \"$4\" >/etc/apache2/vhosts.d/norvex-setup-ssl.conf <<'EOF'\n"
    "<IfDefine SSL>\n"
    "<IfDefine !NOSSL>\n"
    "<VirtualHost _default_:443>\n"
    "  DocumentRoot \"/srv/www/htdocs\"\n"
    "  ErrorLog /var/log/apache2/error_log\n"
    "  TransferLog /var/log/apache2/access_log\n"
    "  SSLEngine on\n"
    "  SSLCertificateFile /etc/apache2/ssl.crt/norvex-setup.crt\n"
    "  SSLCertificateKeyFile /etc/apache2/ssl.key/norvex-setup.key\n"
    "</VirtualHost>\n"
    "</IfDefine>\n"
    "</IfDefine>\n"
    "EOF";

// $1 getenforce, $2 setsebool.
constexpr std::string_view kSelinuxScript =
    "if [ -n \"$1\" ] && [ \"$(\"$1\")\" = Enforcing ]; then if [ -z \"$2\" ]; then echo "
    "'setsebool is not available in PATH' >&2; exit 127; fi; \"$2\" -P "
    "httpd_can_network_connect on; fi";

}  // namespace

void RequireWebServerPackageManager(PackageManager pm) {
  if (pm == PackageManager::Unknown) {
    throw std::invalid_argument("Unsupported package manager: unknown");
  }
  if (pm != PackageManager::Apt && pm != PackageManager::Dnf && pm != PackageManager::Yum &&
      pm != PackageManager::Zypper) {
    throw std::invalid_argument("Unsupported package manager");
  }
}

std::string WebServerServiceName(PackageManager pm) {
  RequireWebServerPackageManager(pm);
  return pm == PackageManager::Apt || pm == PackageManager::Zypper ? "apache2" : "httpd";
}

std::vector<SetupCommand> WebServerSslCommands(PackageManager pm) {
  RequireWebServerPackageManager(pm);
  switch (pm) {
    case PackageManager::Apt:
      return {A2enmodCommand({"ssl"}), A2ensiteCommand({"default-ssl"})};
    case PackageManager::Zypper:
      return {A2enmodCommand({"ssl"}), A2enflagCommand({"SSL"}), SuseTlsCommand()};
    default:
      return {};  // dnf and yum get TLS from the mod_ssl package
  }
}

std::string_view SuseTlsScript() { return kSuseTlsScript; }

SetupCommand SuseTlsCommand() {
  return SetupCommand{SetupTool::Sh,
                      {"-c", std::string(kSuseTlsScript), kScriptName},
                      {SetupTool::Install, SetupTool::Openssl, SetupTool::Chmod, SetupTool::Cat},
                      {},
                      "web server TLS certificate script"};
}

SetupCommand SelinuxNetworkCommand() {
  return SetupCommand{SetupTool::Sh,
                      {"-c", std::string(kSelinuxScript), kScriptName},
                      {SetupTool::Getenforce, SetupTool::Setsebool},
                      {},
                      "SELinux network access script"};
}

SetupCommand EnableWebUiProxyCommand() {
  return EnableAndStartCommand({std::string(kWebUiProxyUnit)});
}

SetupCommand EnableWebServerCommand(PackageManager pm) {
  return EnableAndStartCommand({WebServerServiceName(pm)});
}

SetupCommand RestartWebServerCommand(PackageManager pm) {
  return RestartCommand(WebServerServiceName(pm));
}

std::string MissingPostInstallToolsMessage(const std::vector<std::string>& tools) {
  std::string message = "Required post-install tool(s) not found in PATH:";
  for (const std::string& tool : tools) message += " " + tool;
  return message;
}

}  // namespace norvex
