#include "app/entry.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/browser_launch.h"
#include "app/listen_address.h"
#include "app/options.h"
#include "app/process_hardening.h"
#include "app/setup_url.h"
#include "base/secret.h"
#include "base/version.h"
#include "exec/setup_context.h"
#include "host/os_info.h"
#include "host/package_manager.h"
#include "http/http_server.h"
#include "session/controller.h"
#include "terminal/unattended.h"
#include "terminal/wizard.h"

namespace norvex {
namespace {

constexpr std::size_t kUrlTokenLength = 32;

int Fatal(const std::string& message) {
  std::cout.flush();  // keep the banner ahead of the failure when both streams are joined
  std::cerr << "Fatal: " << message << "\n";
  return 1;
}

// Refuses to start on a host the setup cannot handle; nullopt when it may go on.
std::optional<int> CheckHost(const SetupContext& setup) {
  const OsInfo os = ReadOsInfo();
  if (!IsKnownPackageManager(os.package_manager)) return Fatal(PackageManagerError(os));
  const std::vector<std::string> missing = setup.MissingStartupTools(os.package_manager);
  if (missing.empty()) return std::nullopt;
  std::string names;
  for (const std::string& name : missing) names += " " + name;
  return Fatal("required tool(s) not found in PATH:" + names +
               "\nInstall the missing tool(s) and try again.");
}

int RunUnattended(SetupContext& setup, CommandLine& line) {
  line.unattended_options.install_webui = !line.without_webui;
  line.unattended_options.install_tape_support = !line.without_tape_support;
  if (setenv("DEBIAN_FRONTEND", "noninteractive", 1) != 0) {
    return Fatal("cannot set noninteractive package installation.");
  }
  return RunUnattendedInstall(setup, line.unattended_options);
}

int RunWebWizard(SetupContext& setup, const CommandLine& line, const ListenAddress& address) {
  try {
    const std::string token = GenerateSecret(kUrlTokenLength);
    const std::string url = BuildSetupUrl(UrlHost(address), line.port, token);
    std::cout << "Open this URL in your browser: " << url << "\n" << std::flush;
    const std::unique_ptr<RedirectPage> page = line.no_browser ? nullptr : StartBrowserLauncher(url);
    ServerStop stop;
    RunHttpServer(address.text, line.port, token,
                  [&setup](SessionStart start) { RunWebSession(setup, std::move(start)); }, stop);
  } catch (const std::exception& error) {
    return Fatal(error.what());
  }
  return 0;
}

}  // namespace

int RunMain(int argc, char** argv) {
  HardenProcess();
  CLI::App app;
  CommandLine line;
  DeclareOptions(app, line);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  }

  SetupContext setup(line.dry_run);
  std::cout << "Norvex Setup Wizard " << kNorvexSetupVersion << (line.dry_run ? " [dry-run]" : "")
            << "\n";

  line.listen = MapLocalhost(line.listen);
  const std::optional<ListenAddress> address = ParseListenAddress(line.listen);
  if (!address) return Fatal("invalid listen address: " + line.listen);
  if (const std::optional<std::string> v4 = MappedIPv4Form(*address)) {
    return Fatal("invalid listen address: " + line.listen +
                 " is an IPv4-mapped IPv6 address; use --listen " + *v4 + " instead");
  }
  if (address->address_class != AddressClass::Loopback && !line.tui) {
    std::cout.flush();  // the banner first
    std::cerr << ExposureWarning(address->text, line.port);
  }

  if (!line.dry_run) {
    if (!IsRunningAsRoot()) {
      return Fatal(
          "norvex-setup must be run as root. Use --dry to print the commands without "
          "executing them.");
    }
    if (const std::optional<int> refused = CheckHost(setup)) return *refused;
  }

  if (line.unattended) return RunUnattended(setup, line);
  if (line.tui) return RunTerminalWizard(setup);
  return RunWebWizard(setup, line, *address);
}

}  // namespace norvex
