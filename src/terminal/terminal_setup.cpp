// The terminal setup flow shared by the unattended installation and the terminal wizard.

#include "terminal/terminal_setup.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <ostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "exec/interruption.h"
#include "host/os_info.h"
#include "host/package_manager.h"
#include "setup/admin_config.h"
#include "setup/admin_operation.h"
#include "setup/catalog.h"
#include "setup/catalog_operation.h"
#include "setup/packages.h"
#include "setup/repository_operation.h"
#include "setup/service_check.h"
#include "setup/existing_setup.h"
#include "setup/services_operation.h"
#include "setup/web_server.h"
#include "setup/web_server_operation.h"
#include "terminal/logo.h"
#include "terminal/override_repository.h"
#include "terminal/terminal_choices.h"
#include "terminal/terminal_run.h"
#include "terminal/terminal_step_io.h"

namespace norvex {
namespace {

// The line before each stage after the packages ("Installing the Norvex packages." is the
// package installation's own).
constexpr std::string_view kCatalogStageLine = "Setting up the Norvex catalog.";
constexpr std::string_view kAdminStageLine = "Creating the admin console configuration.";
constexpr std::string_view kServicesStageLine = "Starting the Norvex services.";
constexpr std::string_view kWebServerStageLine = "Setting up the web server for the web UI.";
constexpr std::string_view kServiceCheckStageLine = "Checking the Norvex services.";

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void PrintLogoAndBanner(std::ostream& out) {
  out << terminal::SelectLogo(EnvironmentText("LC_ALL"), EnvironmentText("LC_CTYPE"),
                                    EnvironmentText("LANG"))
            << "Norvex Setup\n\n";
}

void PrintDetectionLine(std::ostream& out, const OsInfo& os) {
  const std::string manager = PackageManagerName(os.package_manager);
  if (os.pretty_name.empty()) {
    out << "Detected an unknown distribution (" << manager << ")\n";
  } else {
    out << "Detected " << os.pretty_name << " (" << manager << ")\n";
  }
}

bool CheckPostInstallTools(terminal::TerminalStreams streams, const SetupContext& setup,
                           PackageManager pm) {
  const std::vector<std::string> missing = setup.MissingPostInstallTools(pm);
  if (missing.empty()) return true;
  terminal::PrintError(streams, MissingPostInstallToolsMessage(missing) +
                       "\nInstall the missing tool(s) and try again.\n");
  return false;
}

constexpr const char* kHelperFileFailure = "Unable to create a private repository setup file.\n";
constexpr const char* kPackageInstallFailed = "Package installation failed.";
constexpr const char* kInstallingPackages = "Installing the Norvex packages.";

// The override flow, or the Norvex repository helper of the chosen repository.
bool SetUpRepository(terminal::TerminalStepIo& io, terminal::TerminalStreams streams,
                     const TerminalChoices& choices) {
  if (!choices.override_url.empty()) {
    return RunOverrideRepository(io.setup(), choices.override_url, streams);
  }
  const RepositoryChoice choice{choices.repo_os_path, choices.repository,
                                choices.credential_config};
  return terminal::InstallRepositoryHelper(io, choice) == 0;
}

// The metadata refresh, then the package installation; choices.tape reflects the tape
// preparation afterwards.
bool InstallPackages(terminal::TerminalStepIo& io, const OsInfo& os, TerminalChoices& choices) {
  const std::string repository_url =
      !choices.override_url.empty()
          ? choices.override_url
          : HelperUrlOf({choices.repo_os_path, choices.repository, choices.credential_config});
  if (RefreshMetadata(io, os.package_manager, repository_url) != 0) return false;
  PackageInstallChoices install{choices.tape, choices.install_webui, choices.extra_packages};
  const int status =
      RunPackageInstallation(io, os, install,
                             {.before_install = kInstallingPackages,
                              .install_failed = kPackageInstallFailed});
  choices.tape = install.tape;
  return status == 0;
}

void PrintFinalReport(std::ostream& out, const SetupContext& setup, bool wizard, bool with_webui,
                      const std::string& admin_path, const std::string& password) {
  out << "\nSetup complete.\n";
  if (!with_webui) return;
  out << "WebUI username: admin\n";
  if (setup.IsDryRun()) {
    out << "Dry run only: no WebUI admin password was generated.\n";
  } else if (wizard) {
    out << "Initial WebUI password: " << password << "\n";
  } else {
    out << "The generated admin password is stored in " << admin_path
              << "; it is not printed in unattended logs.\n";
  }
}

// Everything after the packages: catalog, admin configuration, services, web server and
// the service check. The guard removes the admin configuration unless the run completes.
bool ConfigureInstalledSystem(terminal::TerminalStepIo& io, terminal::TerminalStreams streams,
                              PackageManager pm, bool wizard, const TerminalChoices& choices,
                              const std::string& marker_path, const std::string& admin_path,
                              terminal::RunReport& report) {
  SetupContext& setup = io.setup();
  const bool with_webui = choices.install_webui;
  if (!setup.IsDryRun() && with_webui && !CheckPostInstallTools(streams, setup, pm)) return false;

  AdminConfigGuard guard(admin_path, setup.path_trust(), streams.err);
  // The wizard's dry run previews no catalog work at all.
  if (!(wizard && setup.IsDryRun())) {
    io.Say(kCatalogStageLine);
    terminal::ReportedStep step(report, "catalog");
    if (!step.End(terminal::PrepareCatalog(io, pm, marker_path) == 0)) return false;
  }
  std::string password;
  if (with_webui) {
    io.Say(kAdminStageLine);
    terminal::ReportedStep step(report, "admin");
    if (!step.End(CreateAdminConfig(io, admin_path, guard, password) == 0)) return false;
  }
  if (streams.record != nullptr) streams.record->AddSecret(password);
  io.Say(kServicesStageLine);
  if (terminal::ReportedStep step(report, "services");
      !step.End(EnableCoreServices(io, pm, with_webui) == 0)) {
    return false;
  }
  if (with_webui) {
    io.Say(kWebServerStageLine);
    terminal::ReportedStep step(report, "proxy");
    if (!step.End(SetUpWebServer(io, pm) == 0)) return false;
  }
  io.Say(kServiceCheckStageLine);
  if (terminal::ReportedStep step(report, "smoke_test");
      !step.End(CheckServices(io, pm, with_webui) == 0)) {
    return false;
  }

  guard.Complete();
  PrintFinalReport(streams.out, setup, wizard, with_webui, admin_path, password);
  return true;
}

}  // namespace

int RunTerminalSetup(SetupContext& setup, const UnattendedOptions* options,
                     const std::string& marker_path, const std::string& admin_path,
                     terminal::TerminalStreams streams, terminal::PromptInput input,
                     terminal::RunReport* run_report) {
  terminal::RunReport unreported;
  terminal::RunReport& report = run_report ? *run_report : unreported;
  const bool wizard = options == nullptr;
  PrintLogoAndBanner(streams.out);

  const OsInfo os = ReadOsInfo();
  if (!IsKnownPackageManager(os.package_manager)) {
    terminal::PrintError(streams, PackageManagerError(os) + "\n");
    return 1;
  }
  PrintDetectionLine(streams.out, os);
  report.package_manager = PackageManagerName(os.package_manager);
  report.install_webui = wizard || options->install_webui;

  // Before the wizard asks anything, and before any command changes the host.
  terminal::TerminalStepIo check_io(setup, streams);
  switch (CheckExistingSetup(check_io, marker_path, admin_path, wizard || options->install_webui)) {
    case ExistingSetupVerdict::AlreadySetUp: return kAlreadySetUpExitStatus;
    case ExistingSetupVerdict::Refused: return 1;
    case ExistingSetupVerdict::GoOn: break;
  }

  std::optional<TerminalChoices> choices =
      wizard ? AskWizardChoices(setup, os, input, streams)
             : UnattendedChoices(os, *options, streams);
  if (!choices) return 1;
  report.repository = choices->override_url.empty() ? choices->repo_os_path : choices->override_url;
  if (CheckMarkedCatalog(check_io, os.package_manager, marker_path) !=
      ExistingSetupVerdict::GoOn) {
    return 1;
  }
  // Every shown line is redacted with the subscription's login and password, and with the
  // admin password once it is created.
  terminal::TerminalStepIo io(setup, streams, choices->Redactions());
  if (streams.record != nullptr) {
    for (const std::string& secret : io.Secrets()) streams.record->AddSecret(secret);
  }
  if (terminal::ReportedStep step(report, "repository");
      !step.End(SetUpRepository(io, streams, *choices))) {
    return 1;
  }
  if (terminal::ReportedStep step(report, "packages");
      !step.End(InstallPackages(io, os, *choices))) {
    return 1;
  }
  if (!ConfigureInstalledSystem(io, streams, os.package_manager, wizard, *choices, marker_path,
                                admin_path, report)) {
    return 1;
  }
  return 0;
}

int RunTerminalSetupOfTheProgram(SetupContext& setup, const UnattendedOptions* options,
                                 RunRecord& record, terminal::RunReport* report) {
  terminal::TerminalStreams streams = terminal::StandardStreams();
  streams.record = &record;
  try {
    return RunTerminalSetup(setup, options, kCatalogMarkerPath, DefaultAdminConfigPath(), streams,
                            terminal::StandardInput(), report);
  } catch (const InterruptedError&) {
    throw;  // not a failure of the setup: the entry point reports the signal
  } catch (const std::exception& error) {
    terminal::PrintError(std::string("Setup failed: ") + error.what() + "\n");
    return 1;
  }
}

}  // namespace norvex

namespace norvex::terminal {

int InstallRepositoryHelper(StepIo& io, const RepositoryChoice& choice) {
  std::optional<TemporaryHelperFile> file;
  try {
    file.emplace(io.setup());
  } catch (const std::runtime_error& error) {
    return io.Fail(kHelperFileFailure + std::string(error.what()));
  }
  std::string release;
  if (const int rc = FindHelperRelease(io, choice, release); rc != 0) {
    file->Remove();
    return rc;
  }
  io.Say(HelperDownloadLine(choice, release));
  if (const int rc = DownloadHelper(io, choice, release, *file); rc != 0) return rc;
  return RunHelper(io, *file);
}

int PrepareCatalog(StepIo& io, PackageManager pm, const std::filesystem::path& marker) {
  const bool marked = CatalogMarkerTestedPresent(io, marker);
  if (const int rc = PreparePostgresql(io); rc != 0) return rc;
  if (!marked) return CreateOrReuseCatalog(io, pm, marker);
  if (const int rc = ValidateMarkedCatalog(io, pm); rc != 0) return rc;
  io.Say(kReusingCatalog);
  return 0;
}

}  // namespace norvex::terminal
