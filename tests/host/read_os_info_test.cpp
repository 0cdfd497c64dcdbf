// ReadOsInfo against a private /etc: each case runs in a forked child inside its own mount
// namespace with a tmpfs over /etc, so the machine's own files are never touched.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "host/os_info.h"
#include "stand_in_path.h"

namespace norvex {
namespace {

// Must differ from 0 and 1, with which the child reports whether its result was written. The
// parent turns it into nullopt, and the test is skipped.
constexpr int kNoNamespaceStatus = 77;

// The text has to go out in a single write, since the kernel accepts only one write to an id map;
// a short write therefore counts as failure.
bool WriteIdMap(const char* file, const std::string& line) {
  const int fd = open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  return ok;
}

// Root only needs a mount namespace; anyone else maps themselves to root in a user one.
bool EnterPrivateEtc() {
  // Read before unshare: inside a new user namespace without a map, these calls return the
  // overflow id instead of the real one.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // Has to come before gid_map, which an unprivileged process may write only once setgroups is
    // denied. The result is not checked, as the gid_map write fails in turn when the denial was
    // needed.
    WriteIdMap("/proc/self/setgroups", "deny");
    // For uid 1000 the line is "0 1000 1": root inside stands for 1000 outside, for a single id.
    if (!WriteIdMap("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")) return false;
    if (!WriteIdMap("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) return false;
  } else if (unshare(CLONE_NEWNS) != 0) {
    return false;
  }
  // Without this, a shared mount would pass the tmpfs on to the parent namespace and cover the
  // real /etc.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("tmpfs", "/etc", "tmpfs", 0, "mode=0755") == 0;
}

// The order of the fields is what the expected strings below rely on. An empty field still leaves
// its line break, and id_like comes last with a comma after each word.
std::string Serialize(const OsInfo& info) {
  std::ostringstream out;
  out << info.id << '\n'
      << info.version_id << '\n'
      << info.version_codename << '\n'
      << info.pretty_name << '\n'
      << info.architecture << '\n'
      << PackageManagerName(info.package_manager) << '\n'
      << (info.package_manager_ambiguous ? "ambiguous" : "decided") << '\n';
  for (const std::string& word : info.id_like) out << word << ',';
  return out.str();
}

// Directory stands for a file that cannot be read: the child is root, which permission bits would
// not stop.
enum class EtcOsRelease { Missing, File, Directory };

// Runs ReadOsInfo in the child with /etc/os-release set up as asked; nullopt when this
// machine allows no private mount namespace.
std::optional<std::string> ReadOsInfoWithPrivateEtc(EtcOsRelease kind, const std::string& content) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(fds[0]);
    // _exit skips the exit handlers and stdio buffers inherited from the test process, which would
    // otherwise run or be flushed twice.
    if (!EnterPrivateEtc()) _exit(kNoNamespaceStatus);
    if (kind == EtcOsRelease::File) {
      // The temporary stream closes at the end of the statement, so the content is written out
      // before ReadOsInfo runs.
      std::ofstream(kOsReleasePath) << content;
    } else if (kind == EtcOsRelease::Directory) {
      mkdir(kOsReleasePath, 0755);
    }
    const std::string result = Serialize(ReadOsInfo());
    const bool ok = write(fds[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
    _exit(ok ? 0 : 1);
  }
  // While the parent held a write end, the read loop would never see the end of the pipe.
  close(fds[1]);
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waits only after reading to the end, as a child blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespaceStatus) return std::nullopt;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return output;
}

std::string Machine() {
  struct utsname names {};
  uname(&names);
  return names.machine;
}

TEST(ReadOsInfoTest, ReadsOsReleaseUnameAndDetectsFromIdLike) {
  testing::StandInPath path;
  path.AddTool("apt-get");
  path.AddTool("dnf");
  const auto result = ReadOsInfoWithPrivateEtc(
      EtcOsRelease::File,
      "PRETTY_NAME=\"Linux Mint 22\"\nID=linuxmint\nID_LIKE=\"ubuntu debian\"\n"
      "VERSION_ID=\"22\"\nVERSION_CODENAME=wilma\n");
  if (!result) GTEST_SKIP() << "no private mount namespace available";
  // "ubuntu" is the first id_like word with a family, so apt is decided although dnf is on PATH
  // too.
  EXPECT_EQ(*result, "linuxmint\n22\nwilma\nLinux Mint 22\n" + Machine() +
                         "\napt\ndecided\nubuntu,debian,");
}

TEST(ReadOsInfoTest, MissingFileLeavesFieldsEmptyAndPathDecides) {
  testing::StandInPath path;
  path.AddTool("apt-get");
  path.AddTool("yum");
  const auto result = ReadOsInfoWithPrivateEtc(EtcOsRelease::Missing, "");
  if (!result) GTEST_SKIP() << "no private mount namespace available";
  // The four leading line breaks are the empty id, version, codename and pretty name; apt-get and
  // yum are two families, hence ambiguous.
  EXPECT_EQ(*result, "\n\n\n\n" + Machine() + "\nunknown\nambiguous\n");
}

TEST(ReadOsInfoTest, UnreadableFileLeavesFieldsEmpty) {
  testing::StandInPath path;
  path.AddTool("zypper");
  const auto result = ReadOsInfoWithPrivateEtc(EtcOsRelease::Directory, "");
  if (!result) GTEST_SKIP() << "no private mount namespace available";
  EXPECT_EQ(*result, "\n\n\n\n" + Machine() + "\nzypper\ndecided\n");
}

}  // namespace
}  // namespace norvex
