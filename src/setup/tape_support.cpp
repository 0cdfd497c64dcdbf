#include "setup/tape_support.h"

#include <set>
#include <stdexcept>
#include <string>

#include "exec/announcement.h"
#include "host/platform.h"

namespace norvex {
namespace {

constexpr std::string_view kStdout = "stdout";
constexpr std::string_view kStderr = "stderr";

constexpr const char* kZypperQueryFailed =
    "Cannot query tape dependencies; repair zypper repositories first.";
constexpr const char* kDryRunNotChecked = "Dry run: tape dependency availability was not checked.";

bool IsMappedArchitecture(const std::string& arch) {
  return arch == "x86_64" || arch == "aarch64";
}

bool IsTapeDependency(std::string_view name) { return name == "mt-st" || name == "mtx"; }

// Runs an rpm/repoquery style query without announcing it: its standard output names one
// package per line (collected, not shown), its standard error goes to the caller.
int RunNameQuery(const SetupContext& setup, const SetupCommand& command,
                 std::set<std::string>& found, const OutputCallback& output) {
  return setup.RunCommand(command, [&](std::string_view line, std::string_view stream) {
    if (stream == kStderr) {
      if (output) output(line, kStderr);
    } else if (IsTapeDependency(line)) {
      found.emplace(line);
    }
  });
}

void Report(const OutputCallback& output, std::string_view line, std::string_view stream) {
  if (output) output(line, stream);
}

bool BothFound(const std::set<std::string>& found) {
  return found.count("mt-st") == 1 && found.count("mtx") == 1;
}

void ReportDryRunPlan(const OsInfo& os, const OutputCallback& output) {
  const std::string refresh = CommandPreview(TapeMetadataRefreshCommand(os.package_manager));
  Report(output, kDryRunNotChecked, kStdout);
  Report(output, "[preview, if dependencies are unavailable] " + refresh, kStdout);
  if (auto vendor = VendorTapeRepositoryCommands(os)) {
    for (const SetupCommand& command : *vendor) {
      Report(output, "[preview, if dependencies remain unavailable] " + CommandPreview(command),
             kStdout);
    }
    Report(output, "[preview, after enabling repositories] " + refresh, kStdout);
  } else {
    Report(output,
           "If tape dependencies remain unavailable, no approved automatic repository mapping "
           "exists; configure repositories manually or disable tape support.",
           kStdout);
  }
}

struct TapeDependencyStatus {
  bool query_worked = false;
  bool available = false;  // both mt-st and mtx installed or installable
};

TapeDependencyStatus TapeDependenciesAvailable(const SetupContext& setup, const OsInfo& os,
                                               const OutputCallback& output) {
  if (os.package_manager == PackageManager::Zypper) {
    const int status = setup.RunCommand(ZypperMtxSearchCommand(), output);
    if (status == 0) return {true, true};
    if (status == kZypperNoMatchesStatus) return {true, false};
    Report(output, kZypperQueryFailed, kStderr);
    return {false, false};
  }

  std::set<std::string> found;
  if (RunNameQuery(setup, InstalledPackagesQueryCommand(), found, output) != 0) {
    Report(output, "Cannot query installed tape dependencies.", kStderr);
    return {false, false};
  }
  if (BothFound(found)) return {true, true};
  if (RunNameQuery(setup, TapeAvailabilityQueryCommand(os.package_manager), found, output) != 0) {
    Report(output,
           "Cannot query tape dependencies; check the package manager output and repository "
           "configuration.",
           kStderr);
    return {false, false};
  }
  return {true, BothFound(found)};
}

// Runs the command, previewing it in a dry run; reports a non-zero status that is not one of
// the command's answers on "stderr".
int RunTapeCommand(const SetupContext& setup, const SetupCommand& command,
                   const OutputCallback& output) {
  const int status = setup.RunCommand(
      command, output, [&](const SetupCommand& started, bool dry_run, bool) {
        if (dry_run) Report(output, PreviewLine(started), kStdout);
      });
  if (!IsAnswerStatus(command, status)) {
    Report(output, CommandFailedLine(command, status), kStderr);
  }
  return status;
}

// Without consent only zypper looks for mtx, and degrades to no tape support.
int PrepareWithoutConsent(const SetupContext& setup, const OsInfo& os,
                          TapeSupportOptions& options, const OutputCallback& output) {
  if (os.package_manager != PackageManager::Zypper) return 0;
  const int status = RunTapeCommand(setup, ZypperMtxSearchCommand(), output);
  if (setup.IsDryRun()) {
    Report(output, kDryRunNotChecked, kStdout);
    return 0;
  }
  if (status == kZypperNoMatchesStatus) {
    Report(output,
           "Warning: mtx is not available from the configured SUSE repositories; installing "
           "without tape support. Enable approved dependency repositories explicitly to install "
           "tape support.",
           kStdout);
    options.tape_support = false;
    return 0;
  }
  if (status != 0) {
    Report(output, kZypperQueryFailed, kStderr);
    return 1;
  }
  return 0;
}

int PrepareWithConsent(const SetupContext& setup, const OsInfo& os, const OutputCallback& output) {
  const SetupCommand refresh = TapeMetadataRefreshCommand(os.package_manager);
  TapeDependencyStatus status = TapeDependenciesAvailable(setup, os, output);
  if (!status.query_worked) return 1;
  if (status.available) return 0;

  if (RunTapeCommand(setup, refresh, output) != 0) return 1;
  status = TapeDependenciesAvailable(setup, os, output);
  if (!status.query_worked) return 1;
  if (status.available) return 0;

  const std::vector<SetupCommand> vendor = RequireVendorTapeRepositoryCommands(os);
  Report(output,
         "Explicit consent: enabling vendor tape dependency repositories. RHEL requires an "
         "entitlement; SUSE PackageHub requires registration.",
         kStdout);
  for (const SetupCommand& command : vendor) {
    Report(output, "Vendor repository command: " + CommandPreview(command), kStdout);
    if (RunTapeCommand(setup, command, output) != 0) return 1;
  }
  if (RunTapeCommand(setup, refresh, output) != 0) return 1;

  status = TapeDependenciesAvailable(setup, os, output);
  if (!status.query_worked || !status.available) {
    Report(output,
           "Tape dependencies are still unavailable after enabling vendor repositories. Check "
           "entitlements and repository contents, or disable tape support.",
           kStderr);
    return 1;
  }
  return 0;
}

}  // namespace

bool operator==(const TapeSupportOptions& a, const TapeSupportOptions& b) {
  return a.tape_support == b.tape_support && a.allow_tape_repositories == b.allow_tape_repositories;
}

std::optional<std::vector<SetupCommand>> VendorTapeRepositoryCommands(const OsInfo& os) {
  if (!IsMappedArchitecture(os.architecture)) return std::nullopt;
  const std::string major = MajorVersion(os.version_id);
  if (os.id == "rhel" && (major == "9" || major == "10")) {
    const std::string stem = "rhel-" + major + "-for-" + os.architecture;
    return std::vector<SetupCommand>{SetupCommand{
        SetupTool::SubscriptionManager,
        {"repos", "--enable=" + stem + "-baseos-rpms", "--enable=" + stem + "-appstream-rpms"},
        {}}};
  }
  if ((os.id == "sles" || os.id == "sled") && (os.version_id == "15.6" || os.version_id == "15.7")) {
    return std::vector<SetupCommand>{SetupCommand{
        SetupTool::SuseConnect, {"-p", "PackageHub/" + os.version_id + "/" + os.architecture}, {}}};
  }
  return std::nullopt;
}

std::vector<SetupCommand> RequireVendorTapeRepositoryCommands(const OsInfo& os) {
  if (auto commands = VendorTapeRepositoryCommands(os)) return *commands;
  if (IsMappedArchitecture(os.architecture)) {
    throw std::runtime_error(
        "No approved automatic tape dependency repositories for this platform. Use an entitled "
        "RHEL system or registered SLES with PackageHub, configure repositories manually, or "
        "disable tape support.");
  }
  throw std::runtime_error(
      "No approved tape dependency repository mapping for this architecture. Configure vendor "
      "repositories manually or disable tape support.");
}

int PrepareTapeSupport(StepIo& io, const OsInfo& os, TapeSupportOptions& options) {
  const SetupContext& setup = io.setup();
  const OutputCallback output = io.LineReporter();
  if (!options.tape_support) {
    Report(output, "Tape support disabled; norvex-storage-tape will not be installed.", kStdout);
    return 0;
  }
  if (!options.allow_tape_repositories) return PrepareWithoutConsent(setup, os, options, output);

  switch (os.package_manager) {
    case PackageManager::Apt:
      Report(output, "Tape dependencies use the existing repositories on this platform.", kStdout);
      return 0;
    case PackageManager::Dnf:
    case PackageManager::Yum:
    case PackageManager::Zypper:
      break;
    case PackageManager::Unknown:
    default:
      throw std::invalid_argument("Unsupported package manager: " +
                                  PackageManagerName(os.package_manager));
  }
  if (setup.IsDryRun()) {
    ReportDryRunPlan(os, output);
    return 0;
  }
  return PrepareWithConsent(setup, os, output);
}

}  // namespace norvex
