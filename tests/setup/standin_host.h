#pragma once
// A private directory of stand-in host tools for setup tests. The directory is the whole
// PATH while the fixture lives, so no real package manager or service manager can run by
// accident; real tools are made available one by one with LinkRealTool. Every stand-in
// appends its name, arguments and standard input to a log, then runs its shell body.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvex::testing {

struct ToolCall {
  std::vector<std::string> argv;  // argv[0] is the tool's name
  std::string input;              // everything the tool read on standard input

  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const ToolCall& call) {
  for (const std::string& word : call.argv) out << '[' << word << ']';
  if (!call.input.empty()) out << " <<<[" << call.input << ']';
  return out;
}

class StandinHost {
 public:
  StandinHost() {
    std::string templ = (std::filesystem::temp_directory_path() / "norvex-standin-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = templ;
    bin_ = root_ / "bin";
    log_ = root_ / "calls.log";
    std::filesystem::create_directory(bin_);
    std::ofstream(log_).close();
    if (const char* path = getenv("PATH")) saved_path_ = path;
    setenv("PATH", bin_.c_str(), 1);
    // Only apt-get commands may see the non-interactive front-end, so the tests start
    // without it whatever the calling environment holds.
    if (const char* frontend = getenv("DEBIAN_FRONTEND")) saved_frontend_ = frontend;
    unsetenv("DEBIAN_FRONTEND");
  }

  StandinHost(const StandinHost&) = delete;
  StandinHost& operator=(const StandinHost&) = delete;

  ~StandinHost() {
    if (saved_path_) {
      setenv("PATH", saved_path_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
    if (saved_frontend_) setenv("DEBIAN_FRONTEND", saved_frontend_->c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& bin() const { return bin_; }

  // Installs a stand-in that records its call and then runs body with /bin/sh (the
  // arguments are "$@"). The body may print output and choose the exit status.
  void AddTool(const std::string& name, const std::string& body = "exit 0") {
    const std::filesystem::path script = bin_ / name;
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "{ printf '%s\\037' \"${0##*/}\" \"$@\"; printf '\\035'; /bin/cat; printf '\\036'; } >> '"
        << log_.string() << "'\n"
        << body << "\n";
    out.close();
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }

  // Makes the machine's own tool available under its name (e.g. bash, curl).
  void LinkRealTool(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
      const std::filesystem::path real = std::filesystem::path(dir) / name;
      if (access(real.c_str(), X_OK) == 0) {
        std::filesystem::create_symlink(real, bin_ / name);
        return;
      }
    }
    throw std::runtime_error("real tool not found: " + name);
  }

  // Every recorded call, in order.
  std::vector<ToolCall> Calls() const {
    std::ifstream in(log_, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<ToolCall> calls;
    std::size_t start = 0;
    while (start < log.size()) {
      const std::size_t end = log.find('\036', start);
      if (end == std::string::npos) break;
      const std::string record = log.substr(start, end - start);
      const std::size_t split = record.find('\035');
      ToolCall call;
      call.input = record.substr(split + 1);
      std::string_view args = std::string_view(record).substr(0, split);
      while (!args.empty()) {
        const std::size_t sep = args.find('\037');
        call.argv.emplace_back(args.substr(0, sep));
        args.remove_prefix(sep + 1);
      }
      calls.push_back(std::move(call));
      start = end + 1;
    }
    return calls;
  }

  // The recorded argument lists only.
  std::vector<std::vector<std::string>> CommandLines() const {
    std::vector<std::vector<std::string>> lines;
    for (const ToolCall& call : Calls()) lines.push_back(call.argv);
    return lines;
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path bin_;
  std::filesystem::path log_;
  std::optional<std::string> saved_path_;
  std::optional<std::string> saved_frontend_;
};

// An output callback target: every (line, stream) pair in order.
struct OutputRecorder {
  std::vector<std::pair<std::string, std::string>> lines;

  auto Callback() {
    return [this](std::string_view line, std::string_view stream) {
      lines.emplace_back(std::string(line), std::string(stream));
    };
  }
};

}  // namespace norvex::testing
