/*
 * Answers a state request with a run of events: the state itself, one time event for each step the
 * history has timed, then the place of the run's record. The report is filled in two parts. Host
 * facts are gathered before the session state is locked, and the progress is copied under the
 * lock.
 */
#include <unistd.h>

#include <algorithm>
#include <array>

#include "base/version.h"
#include "host/package_manager.h"
#include "host/platform.h"
#include "session/events.h"
#include "session/protocol.h"
#include "session/session_actions.h"
#include "session/step_request.h"
#include "session/output_history.h"
#include "session/wizard_session.h"

namespace norvex {

namespace {

inline constexpr std::size_t kHostNameBufferSize = 256;

std::string HostName() {
  std::array<char, kHostNameBufferSize> buffer{};
  // On failure the host name is empty and the report goes out all the same.
  if (gethostname(buffer.data(), buffer.size()) != 0) return {};
  buffer.back() = '\0';  // a truncated name need not be terminated
  return buffer.data();
}

void DescribeHost(const OsInfo& os, StateReport& report) {
  report.distro = os.id;
  report.version = os.version_id;
  report.package_manager = PackageManagerName(os.package_manager);
  report.pretty_name = os.pretty_name;
  report.arch = os.architecture;
  report.codename = os.version_codename;
  report.hostname = HostName();
  report.package_manager_supported = IsKnownPackageManager(os.package_manager);
  if (!report.package_manager_supported) report.package_manager_error = PackageManagerError(os);
  report.platform_supported = IsSupportedPlatform(os, os.package_manager);
  report.known_repo_os_paths = KnownRepositoryOsPaths();
  // A supported platform gets its one repository path. Any other gets suggestions instead, and the
  // missing-version text only if the system is recognised apart from its version.
  if (report.platform_supported) {
    report.repo_os_path = RepositoryOsPath(os.id, os.version_id);
  } else {
    report.suggested_repo_os_paths = SuggestedRepositoryOsPaths(os);
    if (IsRecognisedWithoutVersion(os)) report.platform_missing_version = MissingVersionText(os);
  }
}

void DescribeProgress(const SessionState& state, StateReport& report) {
  // The set is ordered by step, not by name: repository, packages and catalog come out in that
  // order and are sorted to catalog, packages, repository.
  for (const WebStep step : state.completed) report.completed.emplace_back(StepName(step));
  std::sort(report.completed.begin(), report.completed.end());  // the event lists names in order
  report.finished = state.finished;
  // Until "packages" has succeeded there are no installed choices, and the defaults of
  // TapeSupportOptions are reported.
  const TapeSupportOptions choices = state.installed_choices.value_or(TapeSupportOptions{});
  report.tape_support = choices.tape_support;
  report.allow_tape_repositories = choices.allow_tape_repositories;
}

}  // namespace

void SendStateAction(WsCodec& codec, const SessionContext& ctx) {
  const OsInfo os = SessionOsInfo(ctx);
  StateReport report;
  report.setup_version = kNorvexSetupVersion;
  report.peer_is_loopback = ctx.peer_is_loopback;
  report.dry_run = ctx.setup.IsDryRun();
  // At most one of these two flags is true: the first for a loopback browser, the second for a
  // remote one. In a dry run both are false, as no credentials are asked for.
  report.subscription_credentials_in_browser = ctx.peer_is_loopback && !report.dry_run;
  report.subscription_credentials_on_terminal = !ctx.peer_is_loopback && !report.dry_run;
  DescribeHost(os, report);
  report.existing_setup_refusal = ctx.wizard.ExistingSetupRefusal();

  {
    // Held until the event is sent, so it shows the progress as it stands.
    LockedSessionState state(ctx.wizard);
    DescribeProgress(*state, report);
    SendJson(codec, StateEvent(report).release());
  }
  // How long each step ran (or has run so far), and where the run's record is.
  for (const StepTime& time : ctx.wizard.History().StepTimes()) {
    SendJson(codec, StepTimeEvent(time.step, time.running, time.seconds).release());
  }
  SendJson(codec, RunLogEvent(ctx.wizard.RecordPath()).release());
}

}  // namespace norvex
