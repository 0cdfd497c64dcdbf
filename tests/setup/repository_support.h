#pragma once
// Helpers for the repository and package tests: a run inside a private mount namespace with
// its own /tmp (root-owned, sticky) and a chosen os-release, whose results come back to the
// test process through a file; and a loopback HTTPS server with a certificate made here.

#include <fcntl.h>
#include <jansson.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "session/session_context.h"
#include "session/step_request.h"
#include "session/step_table.h"
#include "session/wizard_session.h"
#include "setup/ops_support.h"
#include "setup/standin_host.h"

namespace norvex::testing {

// What a run in the private namespace reports back.
struct PrivateOutcome {
  int status = -1;
  std::string error;                 // message of an escaping exception
  std::vector<std::string> lines;    // output lines of the run
  std::vector<std::string> leftover;  // entries of the private /tmp afterwards, besides the host
};

struct PrivateRun {
  int status = 0;
  std::string error;
  std::vector<std::string> lines;
};

namespace detail {

// Covers /tmp with a fresh root-owned sticky tmpfs and mounts the stand-in host's directory
// back at its old place inside it.
inline bool MountPrivateTmp(const StandinHost& host) {
  const int keep = ::open(host.root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (keep < 0) return false;
  bool mounted = ::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0;
  std::error_code ignored;
  std::filesystem::create_directories(host.root(), ignored);
  const std::string source = "/proc/self/fd/" + std::to_string(keep);
  mounted = mounted && ::mount(source.c_str(), host.root().c_str(), nullptr, MS_BIND, nullptr) == 0;
  ::close(keep);
  return mounted;
}

inline std::vector<std::string> TmpEntriesBesides(const StandinHost& host) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
    if (entry.path() != host.root()) entries.push_back(entry.path().string());
  }
  return entries;
}

inline void WriteOutcome(const std::filesystem::path& file, const PrivateRun& run,
                         const std::vector<std::string>& leftover) {
  std::ostringstream out;
  out << run.status << '\n' << run.error << '\n' << run.lines.size() << '\n';
  for (const std::string& line : run.lines) out << line << '\n';
  for (const std::string& entry : leftover) out << entry << '\n';
  WriteFile(file, out.str());
}

inline PrivateOutcome ReadOutcome(const std::filesystem::path& file) {
  std::istringstream in(ReadFile(file));
  PrivateOutcome outcome;
  std::string text;
  std::getline(in, text);
  outcome.status = std::stoi(text);
  std::getline(in, outcome.error);
  std::getline(in, text);
  const std::size_t count = std::stoul(text);
  for (std::size_t i = 0; i < count && std::getline(in, text); ++i) outcome.lines.push_back(text);
  while (std::getline(in, text)) outcome.leftover.push_back(text);
  return outcome;
}

}  // namespace detail

// Runs body in a child with private mounts: /tmp is a fresh tmpfs, /etc/os-release shows
// os_release. Throws when the namespace could not be set up.
inline PrivateOutcome RunPrivately(const StandinHost& host, const std::filesystem::path& os_release,
                                   const std::function<PrivateRun()>& body) {
  const std::filesystem::path result = host.root() / "private-outcome";
  const int status = RunWithPrivateMounts({}, os_release, [&]() {
    if (!detail::MountPrivateTmp(host)) return 253;
    PrivateRun run;
    try {
      run = body();
    } catch (const std::exception& error) {
      run.error = error.what();
    }
    detail::WriteOutcome(result, run, detail::TmpEntriesBesides(host));
    return 0;
  });
  if (status != 0) throw std::runtime_error("private run failed: " + std::to_string(status));
  return detail::ReadOutcome(result);
}

// Runs the step of a browser's request ("repository", "packages") inside RunPrivately, on a
// fresh wizard, with the admin file and the catalog marker below the host; the step's status
// and output lines, or the message of an escaping exception (a refused request's too).
inline PrivateOutcome RunRequestStepPrivately(const StandinHost& host,
                                              const std::filesystem::path& os_release,
                                              const std::string& request, bool dry_run,
                                              bool loopback = true) {
  return RunPrivately(host, os_release, [&]() {
    PrivateRun run;
    SetupContext setup(dry_run);
    WizardSession wizard;
    const SessionContext ctx{setup, wizard, loopback, host.root() / "marker",
                             host.root() / "admin"};
    StepEvents events;
    json_error_t error;
    json_t* parsed = json_loads(request.c_str(), 0, &error);
    try {
      run.status = RunStep(events.codec(), ParseStepRequest(parsed), ctx);
    } catch (const std::exception& failure) {
      run.error = failure.what();
    }
    json_decref(parsed);
    run.lines = events.OutputLines();
    return run;
  });
}

// A self-signed certificate for 127.0.0.1 and the server of standin/https_server.py serving
// docroot over HTTPS (and plain HTTP as a redirect target). CURL_CA_BUNDLE points at the
// certificate while the object lives.
class LoopbackHttpsServer {
 public:
  // extra_names: further subjectAltName entries, e.g. "DNS:download.example.org".
  explicit LoopbackHttpsServer(const std::filesystem::path& dir, const std::string& extra_names = "")
      : docroot_(dir / "docroot") {
    std::filesystem::create_directories(docroot_);
    cert_ = dir / "cert.pem";
    const std::filesystem::path key = dir / "key.pem";
    const std::string make_cert = "/usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -days 1 "
                                  "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1" +
                                  (extra_names.empty() ? "" : "," + extra_names) + " "
                                  "-keyout '" + key.string() + "' -out '" + cert_.string() +
                                  "' 2>/dev/null";
    if (std::system(make_cert.c_str()) != 0) throw std::runtime_error("openssl req failed");

    int ports[2];
    if (::pipe2(ports, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(ports[1], 1);
      const std::string script = std::string(NORVEX_TEST_DIR) + "/setup/standin/https_server.py";
      ::execl("/usr/bin/python3", "python3", script.c_str(), cert_.c_str(), key.c_str(),
              docroot_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ports[1]);
    std::string first_line;
    char c = 0;
    while (::read(ports[0], &c, 1) == 1 && c != '\n') first_line += c;
    ::close(ports[0]);
    std::istringstream(first_line) >> https_port_ >> http_port_;
    if (https_port_ == 0) {
      Stop();
      throw std::runtime_error("HTTPS server did not start");
    }
    ::setenv("CURL_CA_BUNDLE", cert_.c_str(), 1);
  }

  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;
  ~LoopbackHttpsServer() {
    ::unsetenv("CURL_CA_BUNDLE");
    Stop();
  }

  const std::filesystem::path& docroot() const { return docroot_; }
  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(https_port_); }
  int https_port() const { return https_port_; }

  // Publishes a file below the document root, e.g. "Debian_12/add_norvex_repositories.sh".
  void Publish(const std::string& relative, const std::string& text) const {
    const std::filesystem::path file = docroot_ / relative;
    std::filesystem::create_directories(file.parent_path());
    WriteFile(file, text);
  }

 private:
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::filesystem::path docroot_;
  std::filesystem::path cert_;
  pid_t pid_ = -1;
  int https_port_ = 0;
  int http_port_ = 0;
};

}  // namespace norvex::testing
