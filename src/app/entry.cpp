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
#include "app/interruption_report.h"
#include "app/listen_address.h"
#include "app/options.h"
#include "app/process_hardening.h"
#include "app/setup_url.h"
#include "base/secret.h"
#include "base/version.h"
#include "exec/interruption.h"
#include "exec/interruption_watcher.h"
#include "exec/setup_context.h"
#include "host/os_info.h"
#include "host/package_manager.h"
#include "http/http_server.h"
#include "session/controller.h"
#include "session/session_state.h"
#include "setup/admin_config.h"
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

// The admin configuration a web session created stays when a signal ends the server: its
// password has been handed out already (the admin step completed once it was), or is in the
// file for an administrator to read.
std::optional<KeptAdminConfig> WebCreatedAdminConfig() {
  LockedSessionState state;
  if (!state->admin_created) return std::nullopt;
  return KeptAdminConfig{DefaultAdminConfigPath(), state->completed.contains("admin")};
}

int RunWebWizard(SetupContext& setup, const CommandLine& line, const ListenAddress& address) {
  try {
    const std::string token = GenerateSecret(kUrlTokenLength);
    const std::string url = BuildSetupUrl(UrlHost(address), line.port, token);
    std::cout << "Open this URL in your browser: " << url << "\n" << std::flush;
    const std::unique_ptr<RedirectPage> page = line.no_browser ? nullptr : StartBrowserLauncher(url);
    ServerStop stop;
    // A signal stops the server as a "close" would; the sessions wind down from there.
    const InterruptionWatcher stop_on_signal([&stop] { stop.Request(); });
    RunHttpServer(address.text, line.port, token,
                  [&setup](SessionStart start) { RunWebSession(setup, std::move(start)); }, stop);
  } catch (const std::exception& error) {
    if (const int signal = InterruptionSignal()) {
      return ReportInterruption(signal, WebCreatedAdminConfig());
    }
    return Fatal(error.what());
  }
  if (const int signal = InterruptionSignal()) {
    return ReportInterruption(signal, WebCreatedAdminConfig());
  }
  return 0;
}

// The terminal front-ends have rolled back what they had to when a signal ended them. A
// run that completed before the signal was noticed keeps its success.
int RunTerminalFrontEnd(SetupContext& setup, CommandLine& line) {
  try {
    const int status = line.unattended ? RunUnattended(setup, line) : RunTerminalWizard(setup);
    const int signal = InterruptionSignal();
    return status != 0 && signal != 0 ? ReportInterruption(signal, std::nullopt) : status;
  } catch (const InterruptedError& interrupted) {
    return ReportInterruption(interrupted.signal(), std::nullopt);
  }
}

}  // namespace

int RunMain(int argc, char** argv) {
  HardenProcess();
  InstallInterruptionHandlers();  // before any thread starts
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

  if (line.unattended || line.tui) return RunTerminalFrontEnd(setup, line);
  return RunWebWizard(setup, line, *address);
}

}  // namespace norvex
