/*
 * Checks where the record of a setup run goes, what name and modes it gets, what text it holds and
 * which directories it refuses. The cases share one fixed start time, so file names and the start
 * line can be compared as literals. Those that touch the disk work below a temporary directory and
 * read text and modes back from the file system, not from the record alone. The in-memory cases go
 * through Contents() instead.
 */
#include "exec/run_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "exec_test_support.h"

namespace norvex {
namespace {

using std::chrono::system_clock;

// 2027-01-03 15:20:01 UTC
const system_clock::time_point kStart = system_clock::from_time_t(1798989601);

// Copies the stream buffer whole, so blank lines and the final newline count in a comparison. A
// file that cannot be opened gives an empty string, not an error.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// lstat reports on a link itself, so a link in place of the file would not pass with its target's
// mode. The mask drops the file type and keeps the setuid, setgid and sticky bits, so a stray one
// of those fails the comparison too.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(RunRecord, FileNamedByStartTimeHoldsEveryLineRedacted) {
  testing::TempDir dir;
  // The directory does not exist yet, so InDirectory has to create it, and the 0700 below is the
  // mode of a new directory.
  const std::string directory = (dir.path() / "logs").string();
  RunRecord record = RunRecord::InDirectory(directory, kStart);
  record.AddSecret("hunter2");
  record.Append("$ apt-get install -y norvex");
  record.Append("password hunter2 shown");
  // An empty line still adds its newline, which is why the expected text ends in two.
  record.Append("");

  // This has to stop the test, because the lines below dereference the optional.
  ASSERT_TRUE(record.Path());
  EXPECT_EQ(*record.Path(), directory + "/norvex-setup-20270103T152001Z.log");
  EXPECT_EQ(record.FileName(), "norvex-setup-20270103T152001Z.log");
  const std::string expected = "$ apt-get install -y norvex\npassword [redacted] shown\n\n";
  EXPECT_EQ(FileText(*record.Path()), expected);
  EXPECT_EQ(record.Contents(), expected);
  EXPECT_EQ(ModeOf(directory), 0700u);
  EXPECT_EQ(ModeOf(*record.Path()), 0600u);
}

// Whatever umask the program runs with, the directory it finds is narrowed to 0700 and
// the file is 0600; a second run in the same second gets a name of its own.
TEST(RunRecord, ExistingDirectoryNarrowedAndSameSecondGetsAnotherName) {
  testing::TempDir dir;
  const std::filesystem::path directory = dir.path() / "logs";
  std::filesystem::create_directory(directory);
  ::chmod(directory.c_str(), 0755);
  // With a umask of 0 the system strips no bits, so a mode that is too wide at creation would
  // show. The umask belongs to the whole process and is put back before the checks.
  const mode_t old_umask = ::umask(0);
  RunRecord first = RunRecord::InDirectory(directory.string(), kStart);
  // The start time is the same, so the plain name is already taken and "-2" goes in before ".log".
  RunRecord second = RunRecord::InDirectory(directory.string(), kStart);
  ::umask(old_umask);
  EXPECT_EQ(ModeOf(directory), 0700u);
  EXPECT_EQ(*second.Path(), directory.string() + "/norvex-setup-20270103T152001Z-2.log");
  EXPECT_EQ(ModeOf(*first.Path()), 0600u);
  EXPECT_EQ(ModeOf(*second.Path()), 0600u);
}

// A link where the directory or the file should be is never followed.
TEST(RunRecord, LinksAreNotFollowed) {
  testing::TempDir dir;
  const std::filesystem::path target = dir.path() / "elsewhere";
  std::filesystem::create_directory(target);
  const std::filesystem::path linked_dir = dir.path() / "linked";
  std::filesystem::create_directory_symlink(target, linked_dir);
  EXPECT_THROW(RunRecord::InDirectory(linked_dir.string(), kStart), std::runtime_error);

  const std::filesystem::path directory = dir.path() / "logs";
  std::filesystem::create_directory(directory);
  const std::filesystem::path victim = dir.path() / "victim";
  std::ofstream(victim) << "keep\n";
  // The link sits at the very name a record of kStart tries first. The record has to count that
  // name as taken and move on to "-2", which leaves the victim's text as it was.
  std::filesystem::create_symlink(victim, directory / "norvex-setup-20270103T152001Z.log");
  RunRecord record = RunRecord::InDirectory(directory.string(), kStart);
  record.Append("line");
  EXPECT_EQ(*record.Path(), directory.string() + "/norvex-setup-20270103T152001Z-2.log");
  EXPECT_EQ(FileText(victim), "keep\n");
  EXPECT_TRUE(std::filesystem::is_empty(target));
}

TEST(RunRecord, UnwritableDirectoryGivesTheMessage) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "file";
  // Creates an empty regular file, so "logs" below it has a parent that is no directory. The
  // message names the requested directory first and then the component that stopped it.
  std::ofstream(file) << "";
  try {
    RunRecord::InDirectory((file / "logs").string(), kStart);
    FAIL() << "created a record below a file";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create the run record: Refusing to write in " + (file / "logs").string() +
                  ": " + file.string() + " is not a directory.");
  }
}

// Every component of the record directory's path is checked, not only the last: a link
// higher up, or a directory another user can write in, is refused before anything is made.
TEST(RunRecord, UnsafeDirectoriesHigherUpAreRefused) {
  testing::TempDir dir;
  const std::filesystem::path root = dir.path() / "root";
  std::filesystem::create_directories(root / "var");
  std::filesystem::create_directory(dir.path() / "elsewhere");
  std::filesystem::create_directory_symlink(dir.path() / "elsewhere", root / "var/log");
  // Paths are looked up below this root, yet the messages name them without it: root/var/log is
  // reported as /var/log.
  const PathTrust trust{root, "/etc/passwd", "/etc/group", "norvex"};
  // Turns success and refusal into one string, so the same call can be compared after each change
  // to the tree.
  const auto refusal = [&] {
    try {
      RunRecord::InDirectory("/var/log/norvex-setup", kStart, trust);
      return std::string("created");
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
  };
  EXPECT_EQ(refusal(), "Cannot create the run record: Refusing to write in /var/log/norvex-setup: "
                       "/var/log is a symbolic link.");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "elsewhere"));

  std::filesystem::remove(root / "var/log");
  std::filesystem::create_directory(root / "var/log");
  // Mode 0777 without the sticky bit. The link is gone by now, so /var is the component that has
  // to be refused.
  std::filesystem::permissions(root / "var", std::filesystem::perms::all);
  EXPECT_EQ(refusal(), "Cannot create the run record: Refusing to write in /var/log/norvex-setup: "
                       "/var is writable by every user.");
  EXPECT_FALSE(std::filesystem::exists(root / "var/log/norvex-setup"));

  // Takes away only the write bit for others. That leaves 0775, and the group's write bit does not
  // stop the record here.
  std::filesystem::permissions(root / "var", std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  EXPECT_EQ(refusal(), "created");
}

// The dry run's record has no path and leaves nothing in any directory.
TEST(RunRecord, InMemoryKeepsContentsWithoutAFile) {
  RunRecord record = RunRecord::InMemory(kStart);
  record.Append("[preview] apt-get update");
  EXPECT_FALSE(record.Path());
  EXPECT_EQ(record.FileName(), "norvex-setup-20270103T152001Z.log");
  EXPECT_EQ(record.Contents(), "[preview] apt-get update\n");
}

// Lines from several threads stay whole.
TEST(RunRecord, LinesFromThreadsStayWhole) {
  RunRecord record = RunRecord::InMemory(kStart);
  constexpr int kThreads = 4;
  constexpr int kLines = 2000;
  // The lines are identical, so a torn or mixed one shows by its length, and a lost one by the
  // count of 4 * 2000 = 8000.
  const std::string line(100, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The lambda refers to the local record and line, so the threads must be joined before these
    // go away, and also before Contents() is read.
    threads.emplace_back([&] {
      for (int i = 0; i < kLines; ++i) record.Append(line);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::istringstream contents(record.Contents());
  int count = 0;
  for (std::string got; std::getline(contents, got); ++count) ASSERT_EQ(got, line);
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(RunRecord, StartAndEndLines) {
  EXPECT_EQ(RunStartLine(kStart), "Run started at 2027-01-03 15:20:01 UTC.");
  // The end time and the duration are separate arguments. 15:20:01 plus 93 s is 15:21:34, while
  // 93456 ms is cut to 93.4 and not rounded to 93.5.
  EXPECT_EQ(RunEndLine(kStart + std::chrono::seconds(93), std::chrono::milliseconds(93456), 3),
            "Run ended at 2027-01-03 15:21:34 UTC after 93.4 s with exit status 3.");
}

}  // namespace
}  // namespace norvex
