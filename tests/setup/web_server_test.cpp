// The web server in front of the web UI: commands per package manager, the SELinux and
// SUSE TLS scripts run for real, the web step "proxy" and the terminal web-server stage.

#include "setup/web_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "session/session_context.h"
#include "setup/ops_captured_output.h"
#include "setup/ops_files.h"
#include "setup/ops_private_mounts.h"
#include "setup/ops_shellcheck.h"
#include "setup/ops_step_events.h"
#include "setup/standin_host.h"
#include "setup/web_server_operation.h"
#include "terminal/terminal_step_io.h"
#include "session/step_table.h"
#include "session/wizard_session.h"

namespace norvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using norvex::testing::CapturedOutput;
using norvex::testing::ModeOf;
using norvex::testing::ReadFile;
using norvex::testing::RunStepWithoutRequest;
using norvex::testing::RunWithPrivateMounts;
using norvex::testing::StandinHost;
using norvex::testing::StepEvents;
using norvex::testing::StepRun;
using norvex::testing::WriteFile;
using Lines = std::vector<std::vector<std::string>>;

// The terminal flow's web server stage: the operation on the terminal's StepIo.
bool TerminalWebServerStage(SetupContext& setup, PackageManager pm) {
  terminal::TerminalStepIo io(setup, terminal::StandardStreams());
  return SetUpWebServer(io, pm) == 0;
}

const std::vector<std::string> kEnableProxy{"systemctl", "enable", "--now", "norvex-webui-proxy"};
const std::vector<std::string> kSetsebool{"setsebool", "-P", "httpd_can_network_connect", "on"};

constexpr const char* kVirtualHost =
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
    "</IfDefine>\n";

std::vector<std::string> Systemctl(std::string verb, std::string unit) {
  if (verb == "enable") return {"systemctl", "enable", "--now", std::move(unit)};
  return {"systemctl", std::move(verb), std::move(unit)};
}

// Standard output of a shell command line run with the machine's own tools.
std::string CommandOutput(const std::string& command) {
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("popen failed");
  std::string output;
  char buffer[4096];
  while (const std::size_t count = fread(buffer, 1, sizeof buffer, pipe.get())) {
    output.append(buffer, count);
  }
  return output;
}

TEST(WebServerTables, ServiceNamesAndTlsCommands) {
  EXPECT_EQ(WebServerServiceName(PackageManager::Apt), "apache2");
  EXPECT_EQ(WebServerServiceName(PackageManager::Zypper), "apache2");
  EXPECT_EQ(WebServerServiceName(PackageManager::Dnf), "httpd");
  EXPECT_EQ(WebServerServiceName(PackageManager::Yum), "httpd");
  EXPECT_THAT(WebServerSslCommands(PackageManager::Dnf), IsEmpty());
  EXPECT_THAT(WebServerSslCommands(PackageManager::Yum), IsEmpty());
  Lines apt;
  for (const SetupCommand& c : WebServerSslCommands(PackageManager::Apt)) apt.push_back(CommandArgv(c));
  EXPECT_EQ(apt, (Lines{{"a2enmod", "ssl"}, {"a2ensite", "default-ssl"}}));
  Lines zypper;
  for (const SetupCommand& c : WebServerSslCommands(PackageManager::Zypper)) {
    zypper.push_back(CommandArgv(c));
  }
  EXPECT_EQ(zypper, (Lines{{"a2enmod", "ssl"},
                           {"a2enflag", "SSL"},
                           {"sh", "-c", std::string(SuseTlsScript()), "norvex-setup", "install",
                            "openssl", "chmod", "cat"}}));
}

TEST(WebServerTables, UnknownAndInvalidPackageManagersAreRefused) {
  const struct {
    PackageManager pm;
    const char* message;
  } cases[] = {{PackageManager::Unknown, "Unsupported package manager: unknown"},
               {static_cast<PackageManager>(5), "Unsupported package manager"}};
  for (const auto& c : cases) {
    EXPECT_THROW(
        try { WebServerServiceName(c.pm); } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), c.message);
          throw;
        },
        std::invalid_argument);
    EXPECT_THROW(
        try { WebServerSslCommands(c.pm); } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), c.message);
          throw;
        },
        std::invalid_argument);
  }
}

TEST(WebServerScripts, PassShellcheck) {
  EXPECT_EQ(norvex::testing::ShellcheckFindings(SuseTlsScript(), "sh"), "");
  EXPECT_EQ(norvex::testing::ShellcheckFindings(SelinuxNetworkCommand().args.at(1), "sh"), "");
}

TEST(SelinuxNetworkCommand, SetsTheBooleanOnlyWhenEnforcing) {
  const struct {
    const char* name;
    const char* getenforce;  // body, or nullptr: not installed
    bool setsebool;
    int status;
    Lines calls;
    std::vector<std::string> output;
  } cases[] = {
      {"enforcing", "echo Enforcing", true, 0, {{"getenforce"}, kSetsebool}, {}},
      {"permissive", "echo Permissive", true, 0, {{"getenforce"}}, {}},
      {"disabled", "echo Disabled", false, 0, {{"getenforce"}}, {}},
      {"no getenforce", nullptr, true, 0, {}, {}},
      // getenforce's own failure is an answer (no SELinux), never a failed step.
      {"getenforce fails", "echo 'no SELinux' >&2; exit 1", true, 0, {{"getenforce"}},
       {"no SELinux"}},
      {"enforcing without setsebool", "echo Enforcing", false, 127, {{"getenforce"}},
       {"setsebool is not available in PATH"}},
      {"setsebool fails", "echo Enforcing", true, 1, {{"getenforce"}, kSetsebool}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandinHost host;
    host.LinkRealTool("sh");
    if (c.getenforce != nullptr) host.AddTool("getenforce", c.getenforce);
    if (c.setsebool) host.AddTool("setsebool", c.status == 1 ? "exit 1" : "exit 0");
    SetupContext setup(false);
    norvex::testing::OutputRecorder output;
    EXPECT_EQ(setup.RunCommand(SelinuxNetworkCommand(), output.Callback()), c.status);
    EXPECT_EQ(host.CommandLines(), c.calls);
    std::vector<std::string> lines;
    for (const auto& [line, stream] : output.lines) lines.push_back(line);
    EXPECT_EQ(lines, c.output);
  }
}

// An apt host (this machine's os-release with apt-get on the PATH) with the web server tools.
void AddAptWebTools(StandinHost& host) {
  host.LinkRealTool("sh");
  for (const char* tool : {"apt-get", "systemctl", "a2enmod", "a2ensite"}) {
    host.AddTool(tool);
  }
  host.AddTool("getenforce", "echo Permissive");
}

StepRun RunProxyStep(bool dry_run) { return RunStepWithoutRequest(&ProxyStep, dry_run); }

TEST(ProxyStep, AptEnablesTlsAndRestartsTheWebServer) {
  StandinHost host;
  AddAptWebTools(host);
  const StepRun run = RunProxyStep(false);
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(host.CommandLines(),
            (Lines{kEnableProxy, {"a2enmod", "ssl"}, {"a2ensite", "default-ssl"}, {"getenforce"},
                   Systemctl("enable", "apache2"), Systemctl("restart", "apache2")}));
}

TEST(ProxyStep, FirstFailureEndsTheStep) {
  StandinHost host;
  AddAptWebTools(host);
  host.AddTool("a2ensite", "echo 'no such site'; exit 2");
  const StepRun run = RunProxyStep(false);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(host.CommandLines(), (Lines{kEnableProxy, {"a2enmod", "ssl"}, {"a2ensite", "default-ssl"}}));
  EXPECT_EQ(run.lines.back(), "no such site");
}

TEST(ProxyStep, MissingPostInstallToolsChangeNothing) {
  StandinHost host;
  host.LinkRealTool("sh");
  host.AddTool("apt-get");
  host.AddTool("systemctl");
  const StepRun run = RunProxyStep(false);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           "Required post-install tool(s) not found in PATH: a2enmod a2ensite"}));
  EXPECT_THAT(host.CommandLines(), IsEmpty());
}

TEST(ProxyStep, HostWithoutAPackageManagerIsRefusedBeforeAnythingRuns) {
  for (const bool dry_run : {false, true}) {
    SCOPED_TRACE(dry_run);
    StandinHost host;  // systemctl and the web server tools, no package manager
    AddAptWebTools(host);
    std::filesystem::remove(host.bin() / "apt-get");
    const StepRun run = RunProxyStep(dry_run);
    EXPECT_EQ(run.error, "Unsupported package manager: unknown");
    EXPECT_THAT(run.lines, IsEmpty());
    EXPECT_THAT(host.CommandLines(), IsEmpty());
  }
}

TEST(ProxyStep, DryRunSkipsTheToolCheckAndPreviewsEverything) {
  StandinHost host;
  host.AddTool("apt-get");
  const StepRun run = RunProxyStep(true);
  EXPECT_EQ(run.status, 0) << run.error;
  std::vector<std::string> announced;
  for (const std::string& line : run.lines) {
    if (line.rfind("$ ", 0) == 0) announced.push_back(line);
  }
  EXPECT_EQ(announced, (std::vector<std::string>{
                           "$ systemctl enable --now norvex-webui-proxy", "$ a2enmod ssl",
                           "$ a2ensite default-ssl",
                           "$ " + CommandPreview(SelinuxNetworkCommand()),
                           "$ systemctl enable --now apache2", "$ systemctl restart apache2"}));
  EXPECT_EQ(run.lines.size(), 2 * announced.size());
  EXPECT_THAT(host.CommandLines(), IsEmpty());
}

TEST(TerminalWebServerStage, DnfAndYumNeedNoTlsCommandsNorRestart) {
  for (PackageManager pm : {PackageManager::Dnf, PackageManager::Yum}) {
    StandinHost host;
    host.LinkRealTool("sh");
    host.AddTool("systemctl");
    host.AddTool("getenforce", "echo Enforcing");
    host.AddTool("setsebool");
    SetupContext setup(false);
    CapturedOutput captured;
    EXPECT_TRUE(TerminalWebServerStage(setup, pm));
    EXPECT_EQ(host.CommandLines(), (Lines{{"getenforce"}, kSetsebool, Systemctl("enable", "httpd")}));
    EXPECT_EQ(captured.Err(), "");
  }
}

TEST(TerminalWebServerStage, FailingSelinuxCommandEndsTheFlow) {
  StandinHost host;
  host.LinkRealTool("sh");
  host.AddTool("systemctl");
  host.AddTool("a2enmod");
  host.AddTool("a2ensite");
  host.AddTool("getenforce", "echo Enforcing");
  SetupContext setup(false);
  CapturedOutput captured;
  EXPECT_FALSE(TerminalWebServerStage(setup, PackageManager::Apt));
  EXPECT_EQ(host.CommandLines(), (Lines{{"a2enmod", "ssl"}, {"a2ensite", "default-ssl"}, {"getenforce"}}));
  EXPECT_EQ(captured.Out(), "setsebool is not available in PATH\n");
  EXPECT_THAT(captured.Err(), HasSubstr("Command failed (exit 127): SELinux network access script\n"));
}

TEST(TerminalWebServerStage, AptRestartFailureEndsTheFlow) {
  StandinHost host;
  host.LinkRealTool("sh");
  host.AddTool("systemctl", "[ \"$1\" != restart ]");
  host.AddTool("a2enmod");
  host.AddTool("a2ensite");
  SetupContext setup(false);
  CapturedOutput captured;
  EXPECT_FALSE(TerminalWebServerStage(setup, PackageManager::Apt));
  EXPECT_EQ(captured.Err(), "Command failed (exit 1): systemctl restart apache2\n");
}

// A line of nothing but the key generation's progress characters.
bool IsProgressLine(const std::string& line) {
  return !line.empty() && line.find_first_not_of(".+*-") == std::string::npos;
}

std::vector<std::string> ProgressLines(const std::string& text) {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (IsProgressLine(line)) found.push_back(line);
    start = end + 1;
  }
  return found;
}

// openssl's own errors still reach the log; its progress lines do not.
TEST(TerminalWebServerStage, FailingCertificateToolShowsItsErrorWithoutProgress) {
  StandinHost host;
  host.LinkRealTool("sh");
  for (const char* tool : {"install", "chmod", "cat", "systemctl", "a2enmod", "a2enflag"}) {
    host.AddTool(tool);
  }
  host.AddTool("openssl",
               "echo '..+...+++++++*.+..' >&2; echo '.+++++++*' >&2; echo '-----' >&2\n"
               "echo 'req: Cannot open output file' >&2; exit 1");
  SetupContext setup(false);
  CapturedOutput captured;
  EXPECT_FALSE(TerminalWebServerStage(setup, PackageManager::Zypper));
  const std::string out = captured.Out();
  const std::string err = captured.Err();
  EXPECT_THAT(out, HasSubstr("req: Cannot open output file\n"));
  EXPECT_THAT(err, HasSubstr("Command failed (exit 1): web server TLS certificate script\n"));
  EXPECT_THAT(ProgressLines(out + err), IsEmpty());
}

// The SUSE TLS files, written below a private tmpfs at /etc/apache2.
class PrivateApacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    host_.LinkRealTool("sh");
    for (const char* tool : {"install", "openssl", "chmod", "cat"}) host_.LinkRealTool(tool);
    for (const char* tool : {"systemctl", "a2enmod", "a2enflag"}) host_.AddTool(tool);
    out_ = host_.root() / "out";
  }

  // Copies what the namespace's /etc/apache2 holds to out/<name>.
  int CopyOut(const std::string& name) {
    return std::system(("/bin/cp -a /etc/apache2 '" + (out_ / name).string() + "'").c_str());
  }

  StandinHost host_;
  std::filesystem::path out_;
};

TEST_F(PrivateApacheTest, ZypperStageWritesCertificateKeyAndVirtualHostAndKeepsThemOnRerun) {
  std::filesystem::create_directory(out_);
  const int status = RunWithPrivateMounts({"/etc/apache2"}, {}, [&] {
    std::filesystem::create_directory("/etc/apache2/vhosts.d");
    SetupContext setup(false);
    auto first_output = std::make_unique<CapturedOutput>();
    if (!TerminalWebServerStage(setup, PackageManager::Zypper)) return 1;
    WriteFile(out_ / "first-output", first_output->Out() + first_output->Err());
    first_output.reset();
    CapturedOutput quiet;
    if (CopyOut("first") != 0) return 2;
    // A second run after the key's mode and the virtual host were changed.
    std::filesystem::permissions("/etc/apache2/ssl.key/norvex-setup.key",
                                 std::filesystem::perms(0644));
    WriteFile("/etc/apache2/vhosts.d/norvex-setup-ssl.conf", "edited\n");
    if (!TerminalWebServerStage(setup, PackageManager::Zypper)) return 3;
    return CopyOut("second") == 0 ? 0 : 4;
  });
  ASSERT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists("/etc/apache2/ssl.key/norvex-setup.key"));  // private
  EXPECT_THAT(ProgressLines(ReadFile(out_ / "first-output")), IsEmpty());
  for (const char* run : {"first", "second"}) {
    SCOPED_TRACE(run);
    const std::filesystem::path dir = out_ / run;
    EXPECT_EQ(ModeOf(dir / "ssl.crt"), 0755u);
    EXPECT_EQ(ModeOf(dir / "ssl.key"), 0700u);
    EXPECT_EQ(ModeOf(dir / "ssl.key" / "norvex-setup.key"), 0600u);
    EXPECT_EQ(ReadFile(dir / "vhosts.d" / "norvex-setup-ssl.conf"), kVirtualHost);
  }
  EXPECT_EQ(ReadFile(out_ / "first" / "ssl.crt" / "norvex-setup.crt"),
            ReadFile(out_ / "second" / "ssl.crt" / "norvex-setup.crt"));
  EXPECT_EQ(ReadFile(out_ / "first" / "ssl.key" / "norvex-setup.key"),
            ReadFile(out_ / "second" / "ssl.key" / "norvex-setup.key"));

  // The certificate: self-signed for localhost, 2048-bit RSA, 397 days, matching its key.
  const std::string cert = (out_ / "first" / "ssl.crt" / "norvex-setup.crt").string();
  const std::string key = (out_ / "first" / "ssl.key" / "norvex-setup.key").string();
  const std::string x509 = "/usr/bin/openssl x509 -noout -in '" + cert + "' ";
  const std::string text = CommandOutput(x509 + "-subject -issuer -text");
  EXPECT_THAT(text, HasSubstr("subject=CN = localhost"));
  EXPECT_THAT(text, HasSubstr("issuer=CN = localhost"));
  EXPECT_THAT(text, HasSubstr("Public-Key: (2048 bit)"));
  constexpr int kDay = 86400;
  EXPECT_EQ(CommandOutput(x509 + "-checkend " + std::to_string(396 * kDay)),
            "Certificate will not expire\n");
  EXPECT_EQ(CommandOutput(x509 + "-checkend " + std::to_string(398 * kDay)),
            "Certificate will expire\n");
  EXPECT_EQ(CommandOutput(x509 + "-pubkey"),
            CommandOutput("/usr/bin/openssl pkey -pubout -in '" + key + "'"));
  EXPECT_THAT(ReadFile(key), HasSubstr("-----BEGIN PRIVATE KEY-----"));  // not encrypted

  // Both runs: module, flag, TLS files, SELinux check, enable, restart.
  const Lines once{{"a2enmod", "ssl"},
                   {"a2enflag", "SSL"},
                   Systemctl("enable", "apache2"),
                   Systemctl("restart", "apache2")};
  Lines twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(host_.CommandLines(), twice);
}

TEST_F(PrivateApacheTest, ProxyStepOnADnfHostRunsSelinuxAndEnablesHttpd) {
  host_.AddTool("dnf");
  host_.AddTool("getenforce", "echo Enforcing");
  host_.AddTool("setsebool");
  const std::filesystem::path os_release = norvex::testing::WriteOsRelease(host_, "rhel", "9.4");
  StepEvents events;
  const int status = RunWithPrivateMounts({"/etc/apache2"}, os_release, [&] {
    SetupContext setup(false);
    WizardSession wizard;
    SessionContext ctx{setup, wizard, true, "/nonexistent/marker", "/nonexistent/admin.conf"};
    return ProxyStep(events.codec(), ctx);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(host_.CommandLines(),
            (Lines{kEnableProxy, {"getenforce"}, kSetsebool, Systemctl("enable", "httpd")}));
  EXPECT_THAT(events.OutputLines(), ::testing::Contains("$ systemctl enable --now httpd"));
}

}  // namespace
}  // namespace norvex
