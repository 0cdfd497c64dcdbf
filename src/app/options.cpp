/*
 * Describes the command line to CLI11. DeclareOptions sets the program's texts, binds options to
 * fields of the caller's CommandLine and the UnattendedOptions inside it, then adds the relations
 * between them. Values arrive only when the caller parses, so a field whose option is absent keeps
 * the default it had. The relations come last because they use the option pointers that the
 * declarations return.
 */
#include "app/options.h"

#include "base/version.h"

namespace norvex {
namespace {

constexpr const char kDescription[] =
    "Configure a Norvex installation using a temporary web UI or an interactive terminal "
    "wizard, or install unattended.";

// The text states that the default is loopback, so it has to change together with
// kDefaultListenAddress.
constexpr const char kListenHelp[] =
    "IPv4 or IPv6 address for the temporary setup web UI listener. The default binds only to "
    "loopback. To reach the wizard from another host, prefer forwarding the port over SSH "
    "(ssh -L <port>:127.0.0.1:<port> root@host) rather than binding to a reachable interface: "
    "the setup wizard speaks plain HTTP and executes privileged commands.";

// The 3 is written out by hand, while the outcome of a run is decided with
// kAlreadySetUpExitStatus; the two have to agree. For 128+N, an interrupt from the keyboard
// (SIGINT, 2) gives 130.
constexpr const char kExitStatusHelp[] =
    "Exit status: 0 when the setup completed, 1 for a failure or a refusal, 3 when the host "
    "was set up by norvex-setup already (the catalog marker and the admin configuration "
    "exist; nothing was changed), 128+N when signal N ended the run.";

// Both directions, although CLI11 would mirror a single declaration itself.
void ExcludeEachOther(CLI::Option* a, CLI::Option* b) {
  a->excludes(b);
  b->excludes(a);
}

}  // namespace

// The options keep references to the fields of line, so line must stay alive and in place until
// app has finished parsing.
void DeclareOptions(CLI::App& app, CommandLine& line) {
  app.description(kDescription);
  app.name("norvex-setup");
  app.footer(std::string(kExitStatusHelp) + "\n\nVersion: " + kNorvexSetupVersion);
  app.set_version_flag("--version", kNorvexSetupVersion,
                       "Display program version information and exit");

  UnattendedOptions& un = line.unattended_options;
  // The range is inclusive: 1 and 65535 pass, 0 and 65536 end the parse with an error.
  // capture_default_str copies the value line.port holds now into the help text, so a different
  // default must be set before this call.
  auto* port = app.add_option("--port,-p", line.port, "TCP port to listen on")
                   ->check(CLI::Range(1, kMaxPort))
                   ->capture_default_str();
  auto* listen = app.add_option("--listen,-l", line.listen, kListenHelp)->capture_default_str();
  auto* no_browser =
      app.add_flag("--no-browser", line.no_browser, "Do not open the browser automatically");
  // No pointer is kept because this flag takes part in no relation: it combines with the web UI,
  // --tui and --unattended alike.
  app.add_flag("--dry", line.dry_run, "No root required; print commands instead of executing them");
  auto* tui = app.add_flag("--tui", line.tui, "Run as interactive terminal wizard instead of web UI");
  auto* unattended =
      app.add_flag("--unattended", line.unattended, "Install a Linux server without prompts");
  auto* override_url = app.add_option(
      "--override-repo-url", un.override_repo_urls,
      "Override the repository helper's URL (HTTPS, including the distribution path); "
      "defaults to the Community repository");
  auto* credentials = app.add_option(
      "--subscription-credentials", un.subscription_credentials_file,
      "Install from the Subscription repository with the login and the password in this "
      "file (two lines; a regular file owned by root, without access for group or others)");
  auto* extra = app.add_option("--extra-package", un.extra_packages,
                               "Additional package to install (repeatable)");
  auto* without_webui =
      app.add_flag("--without-webui", line.without_webui, "Do not install or configure the WebUI");
  auto* without_tape = app.add_flag("--without-tape-support", line.without_tape_support,
                                    "Do not automatically install tape storage support");
  auto* allow_tape = app.add_flag(
      "--allow-tape-repositories", un.allow_tape_repositories,
      "Allow enabling approved vendor repositories for tape dependencies; requires vendor "
      "registration/entitlement");

  app.add_option("--result-file", line.result_file,
                 "With --unattended or --tui: write the run's result as one JSON document to "
                 "this file (mode 0600) when the run ends (outcome, exit_status, message, "
                 "steps, log, admin_config, webui_url, package_manager, repository, version)");

  // An excluded pair is a parse error instead of an option silently ignored: "--unattended --port
  // 8080" stops before anything runs.
  ExcludeEachOther(port, unattended);
  ExcludeEachOther(listen, tui);
  ExcludeEachOther(listen, unattended);
  ExcludeEachOther(no_browser, unattended);
  ExcludeEachOther(tui, unattended);
  ExcludeEachOther(without_tape, allow_tape);
  ExcludeEachOther(credentials, override_url);
  // needs() works in one direction: --unattended is fine alone, but "--extra-package foo" without
  // it is refused. Since --tui excludes --unattended, these options cannot be used with --tui
  // either.
  for (auto* option : {override_url, credentials, extra, without_webui, without_tape, allow_tape}) {
    option->needs(unattended);
  }
}

}  // namespace norvex
