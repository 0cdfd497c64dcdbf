// The real norvex-setup protects itself at start: started by a normal user with a loose
// umask and core dumps allowed, it runs with umask 022, cannot be read through /proc by
// another process of the same user, makes no core dump, and yet the commands it runs get
// the core limit it was started with. A --dry web wizard in a private network namespace.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "program_run.h"

namespace norvex {
namespace {

using testing::ProgramOptions;
using testing::ProgramResult;
using testing::RunProgram;
using testing::kBinary;
using testing::kNobodyUid;

// The core limit the program is started with (soft; the hard limit is unlimited).
constexpr const char kStartupCoreLimit[] = "16777216";
// Only a bound for a launcher that never runs; nothing here depends on speed.
constexpr int kPollsBeforeGivingUp = 6000;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// The line of a /proc file that starts with prefix, or "" when there is none.
std::string LineStartingWith(const std::string& text, const std::string& prefix) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return "";
}

// The error number of opening path for reading as user nobody (0 when it opened).
int OpenErrorAsNobody(const std::string& path) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobodyUid, kNobodyUid, kNobodyUid) != 0 ||
        ::setresuid(kNobodyUid, kNobodyUid, kNobodyUid) != 0) {
      ::_exit(255);
    }
    ::_exit(::open(path.c_str(), O_RDONLY | O_CLOEXEC) >= 0 ? 0 : errno);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The binary as nobody may run it even where a directory above it is closed to others: it
// is executed through a descriptor opened here, which every child inherits.
std::string BinaryForNobody() {
  static const int fd = ::open(kBinary, O_RDONLY);  // deliberately not close-on-exec
  return fd < 0 ? std::string(kBinary) : "/proc/self/fd/" + std::to_string(fd);
}

TEST(ProcessHardeningTest, UnreadableToItsOwnUserWithoutCoreDumpsWhileChildrenKeepTheLimit) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private network namespace and a user switch need root";
  testing::TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const std::filesystem::path record = dir.path() / "launcher";
  // A launcher that writes down the limit and umask it runs with, then a closing mark.
  dir.WriteFile("bin/xdg-open",
                "#!/bin/sh\n{ /usr/bin/grep '^Max core file size' /proc/self/limits; umask; echo end; } > '" +
                    record.string() + "'\n",
                0755);

  std::string status, limits;
  int environ_error = -1;
  uid_t status_owner = kNobodyUid;
  ProgramOptions options;
  options.environment["PATH"] = (dir.path() / "bin").string();
  // AddressSanitizer would otherwise turn core dumps off itself before the program starts.
  const char* asan_options = ::getenv("ASAN_OPTIONS");
  options.environment["ASAN_OPTIONS"] =
      (asan_options != nullptr ? std::string(asan_options) + ":" : "") + "disable_coredump=0";
  options.stop_at_line = "Open this URL in your browser: ";
  std::string url;
  options.on_line = [&](pid_t pid, const std::string& line) {
    url = line.substr(line.find("http://"));
    const std::string proc = "/proc/" + std::to_string(pid);
    status = ReadFile(proc + "/status");
    // The kernel shows the /proc files of a process that is not dumpable as root's.
    struct stat status_file {};
    if (::stat((proc + "/status").c_str(), &status_file) == 0) status_owner = status_file.st_uid;
    limits = ReadFile(proc + "/limits");
    environ_error = OpenErrorAsNobody(proc + "/environ");
    for (int i = 0; i < kPollsBeforeGivingUp && !ReadFile(record).ends_with("end\n"); ++i) {
      ::usleep(10000);
    }
  };
  // umask 0 and core dumps allowed, as a careless caller would start it.
  const std::string start =
      "umask 0; exec /usr/bin/prlimit --core=" + std::string(kStartupCoreLimit) +
      ":unlimited /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"";
  const ProgramResult result = RunProgram(
      {"/usr/bin/unshare", "--net", "/bin/sh", "-c", start, "sh", BinaryForNobody(), "--dry",
       "--port", "8080"},
      options);
  testing::RemoveRedirectPageFor(url);
  ASSERT_NE(status, "") << result.out << result.err;
  EXPECT_EQ(LineStartingWith(status, "Umask:"), "Umask:\t0022");
  EXPECT_EQ(LineStartingWith(status, "Uid:"), "Uid:\t65534\t65534\t65534\t65534");
  EXPECT_EQ(status_owner, 0u) << "/proc/<pid>/status belongs to the program's user: it is dumpable";
  EXPECT_EQ(environ_error, EACCES) << "another process of the same user read its environment";
  std::istringstream core(LineStartingWith(limits, "Max core file size"));
  std::vector<std::string> words{std::istream_iterator<std::string>(core), {}};
  ASSERT_EQ(words.size(), 7u) << limits;
  EXPECT_EQ(words[4], "0");
  EXPECT_EQ(words[5], "unlimited");

  std::istringstream launcher(ReadFile(record));
  std::string core_line, umask_line, end;
  std::getline(launcher, core_line);
  std::getline(launcher, umask_line);
  std::getline(launcher, end);
  ASSERT_EQ(end, "end") << ReadFile(record) << result.err;
  std::istringstream child_core(core_line);
  std::vector<std::string> child_words{std::istream_iterator<std::string>(child_core), {}};
  ASSERT_EQ(child_words.size(), 7u) << core_line;
  EXPECT_EQ(child_words[4], kStartupCoreLimit);
  EXPECT_EQ(child_words[5], "unlimited");
  EXPECT_EQ(umask_line, "0022");
}

}  // namespace
}  // namespace norvex
