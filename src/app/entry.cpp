#include "app/entry.h"

#include <chrono>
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
#include "app/result_writer.h"
#include "app/setup_url.h"
#include "base/secret.h"
#include "base/version.h"
#include "exec/interruption.h"
#include "exec/interruption_watcher.h"
#include "exec/run_record.h"
#include "exec/setup_context.h"
#include "host/os_info.h"
#include "host/package_manager.h"
#include "http/http_server.h"
#include "session/controller.h"
#include "session/wizard_session.h"
#include "setup/admin_config.h"
#include "setup/catalog.h"
#include "setup/existing_setup.h"
#include "terminal/recorded_output.h"
#include "terminal/unattended.h"
#include "terminal/wizard.h"

namespace norvex {
namespace {

constexpr std::size_t kUrlTokenLength = 32;

std::string Banner(bool dry_run) {
  return std::string("Norvex Setup Wizard ") + kNorvexSetupVersion + (dry_run ? " [dry-run]" : "");
}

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

int RunUnattended(SetupContext& setup, CommandLine& line, RunRecord& record,
                  terminal::RunReport* report) {
  line.unattended_options.install_webui = !line.without_webui;
  line.unattended_options.install_tape_support = !line.without_tape_support;
  if (setenv("DEBIAN_FRONTEND", "noninteractive", 1) != 0) {
    return Fatal("cannot set noninteractive package installation.");
  }
  return RunUnattendedInstall(setup, line.unattended_options, record, report);
}

// The admin configuration a web session created stays when a signal ends the server: its
// password has been handed out already (the admin step completed once it was), or is in the
// file for an administrator to read.
std::optional<KeptAdminConfig> WebCreatedAdminConfig(WizardSession& wizard) {
  LockedSessionState state(wizard);
  if (!state->admin_created) return std::nullopt;
  return KeptAdminConfig{DefaultAdminConfigPath(), state->completed.contains(WebStep::Admin)};
}

// The record's end line (unless with_end_line is false), then its path as the run's last
// line, on standard error when the run failed (a host found set up already is no failure);
// status is passed through.
int EndRecord(RunRecord& record, std::chrono::steady_clock::time_point start, int status,
              bool with_end_line = true) {
  if (with_end_line) {
    record.Append(RunEndLine(std::chrono::system_clock::now(),
                             std::chrono::steady_clock::now() - start, status));
  }
  if (const std::optional<std::string> path = record.Path()) {
    std::cout.flush();
    const bool failed = status != 0 && status != kAlreadySetUpExitStatus;
    (failed ? std::cerr : std::cout) << RunRecordLine(*path) << "\n" << std::flush;
  }
  return status;
}

// The interruption report, in the record as on standard error.
int ReportWebInterruption(int signal, RunRecord& record, WizardSession& wizard) {
  const terminal::RecordedOutput recorded_err(std::cerr, record);
  return ReportInterruption(signal, WebCreatedAdminConfig(wizard));
}

// Why no web step may run on this host, if it may not: found once, before the server starts.
std::optional<std::string> WebExistingSetupRefusal() {
  try {
    return ExistingSetupRefusal(kCatalogMarkerPath, DefaultAdminConfigPath());
  } catch (const std::runtime_error& error) {
    return std::string(error.what());
  }
}

int ServeWebWizard(SetupContext& setup, const CommandLine& line, const ListenAddress& address,
                   RunRecord& record) {
  // What every browser session of this server shares.
  WizardSession wizard(line.dry_run ? std::nullopt : WebExistingSetupRefusal(), &record);
  wizard.SetInterruptionReport([&wizard](int signal) {
    return InterruptionReport(signal, WebCreatedAdminConfig(wizard));
  });
  try {
    const std::string token = GenerateSecret(kUrlTokenLength);
    const std::string url = BuildSetupUrl(UrlHost(address), line.port, token);
    std::cout << "Open this URL in your browser: " << url << "\n" << std::flush;
    const std::unique_ptr<RedirectPage> page = line.no_browser ? nullptr : StartBrowserLauncher(url);
    ServerStop stop;
    // A signal stops the server as a "close" would; the sessions wind down from there.
    const InterruptionWatcher stop_on_signal([&stop] { stop.Request(); });
    RunHttpServer(address.text, line.port, token,
                  [&setup, &wizard](SessionStart start) {
                    RunWebSession(setup, wizard, std::move(start));
                  },
                  stop, {}, [&record] { return LogDocument{record.FileName(), record.Contents()}; });
  } catch (const std::exception& error) {
    if (const int signal = InterruptionSignal()) {
      return ReportWebInterruption(signal, record, wizard);
    }
    const terminal::RecordedOutput recorded_err(std::cerr, record);
    return Fatal(error.what());
  }
  if (const int signal = InterruptionSignal()) {
    return ReportWebInterruption(signal, record, wizard);
  }
  return 0;
}

// The record's path is the wizard's last line too, as for the terminal flows.
int RunWebWizard(SetupContext& setup, const CommandLine& line, const ListenAddress& address,
                 RunRecord& record, std::chrono::steady_clock::time_point start) {
  const int status = ServeWebWizard(setup, line, address, record);
  // A wizard closed from its page ends with the record as the page last downloaded it: the
  // steps' lines and outcomes are its end. A failure or a signal is added to it.
  return EndRecord(record, start, status, status != 0);
}

// The terminal front-ends have rolled back what they had to when a signal ended them. A
// run that completed before the signal was noticed keeps its success.
int RunTerminalFlow(SetupContext& setup, CommandLine& line, RunRecord& record,
                    terminal::RunReport* report) {
  try {
    const int status = line.unattended ? RunUnattended(setup, line, record, report)
                                       : RunTerminalWizard(setup, record, report);
    const int signal = InterruptionSignal();
    return status != 0 && signal != 0 ? ReportInterruption(signal, std::nullopt) : status;
  } catch (const InterruptedError& interrupted) {
    return ReportInterruption(interrupted.signal(), std::nullopt);
  }
}

// Everything the terminal flow shows on both standard streams goes to the record too; the
// record's path is the last line, on standard error when the run failed. The result, where
// one is asked for, is written before that line.
int RunTerminalFrontEnd(SetupContext& setup, CommandLine& line, RunRecord& record,
                        std::chrono::steady_clock::time_point start, ResultWriter* result) {
  int status = 1;
  {
    const terminal::RecordedOutput recorded_out(std::cout, record);
    const terminal::RecordedOutput recorded_err(std::cerr, record);
    status = RunTerminalFlow(setup, line, record, result ? &result->Report() : nullptr);
  }
  if (result) result->Write(status, line.dry_run ? std::nullopt : record.Path());
  return EndRecord(record, start, status);
}

// The dry run's record stays in memory; a real run's record is a file, and a run that
// cannot keep its record does not start.
RunRecord CreateRunRecord(bool dry_run) {
  const auto now = std::chrono::system_clock::now();
  if (dry_run) return RunRecord::InMemory(now);
  return RunRecord::InDirectory(std::string(kRunRecordDirectory), now);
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
  if (!line.result_file.empty() && !line.unattended && !line.tui) {
    return app.exit(CLI::RequiresError("--result-file", "--unattended or --tui"));
  }

  SetupContext setup(line.dry_run);
  std::cout << Banner(line.dry_run) << "\n";

  // A result file that cannot be written is refused before anything runs; every later
  // refusal is written to it.
  std::optional<ResultWriter> result;
  if (!line.result_file.empty()) {
    try {
      result.emplace(line.result_file, std::cerr, line.dry_run, line.tui || !line.without_webui);
    } catch (const std::runtime_error& error) {
      return Fatal(error.what());
    }
  }
  const auto refuse = [&result](int status) {
    if (result) result->Write(status, std::nullopt);
    return status;
  };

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
      return refuse(Fatal(
          "norvex-setup must be run as root. Use --dry to print the commands without "
          "executing them."));
    }
    if (const std::optional<int> refused = CheckHost(setup)) return refuse(*refused);
  }

  const auto start = std::chrono::steady_clock::now();
  std::optional<RunRecord> record;
  try {
    record.emplace(CreateRunRecord(line.dry_run));
  } catch (const std::exception& error) {
    return refuse(Fatal(error.what()));
  }
  record->Append(Banner(line.dry_run));
  record->Append(RunStartLine(std::chrono::system_clock::now()));

  if (line.unattended || line.tui) {
    return RunTerminalFrontEnd(setup, line, *record, start, result ? &*result : nullptr);
  }
  return RunWebWizard(setup, line, *address, *record, start);
}

}  // namespace norvex
