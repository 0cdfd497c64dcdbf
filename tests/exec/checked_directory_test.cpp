// The walk that checks a directory the program writes in as root, and the descriptor it
// holds afterwards. Each case builds its tree under a private root given as the walk's "/".

#include "exec/checked_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "exec/exec_test_support.h"
#include "exec/setup_command.h"
#include "exec/setup_context.h"

namespace norvex {
namespace {

using testing::TempDir;

// The other ids appear in no account file of the tree. The service user and group ids differ, so a
// walk that mixed up the two files would be noticed.
constexpr uid_t kOtherUser = 4321;
constexpr gid_t kOtherGroup = 4321;
constexpr uid_t kServiceUser = 987;
constexpr gid_t kServiceGroup = 986;

// A private "/" with its own account files naming the service account norvex.
struct Tree {
  // The account files lie beside the walk's root, not in its etc, so no case can disturb them by
  // changing the tree. The explicit modes make the result independent of the umask.
  Tree() {
    std::filesystem::create_directories(root() / "etc");
    std::ofstream(dir.path() / "passwd")
        << "root:x:0:0:root:/root:/bin/bash\nnorvex:x:" << kServiceUser
        << ":" << kServiceGroup << "::/var/lib/norvex:/usr/sbin/nologin\n";
    std::ofstream(dir.path() / "group") << "root:x:0:\nnorvex:x:" << kServiceGroup << ":\n";
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(root().c_str(), 0755);
  }
  std::filesystem::path root() const { return dir.path() / "root"; }
  // Takes a path without a leading slash: std::filesystem drops the left side when the right one
  // is absolute, so \"/etc\" would name the real /etc. Directories passed to Refusal do start with
  // a slash, as they are seen from the walk's root.
  std::filesystem::path operator/(const std::string& path) const { return root() / path; }
  PathTrust trust() const { return {root(), dir.path() / "passwd", dir.path() / "group", "norvex"}; }

  TempDir dir;
};

// Gives the refusal message, or an empty string when the directory was accepted. Only
// std::runtime_error counts as a refusal; any other exception escapes and fails the test.
std::string Refusal(const Tree& tree, const std::string& directory, MissingDirectories missing =
                                                                        MissingDirectories::Refuse) {
  try {
    CheckedDirectory checked(directory, tree.trust(), missing);
    return "";
  } catch (const std::runtime_error& error) {
    return error.what();
  }
}

struct WalkCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  bool needs_root;  // chown to another account
  std::function<void(const Tree&)> build;
  std::string refusal;  // empty: accepted
};

// Found by GoogleTest through the argument's namespace, so it must stay in the same one as
// WalkCase; without it a failing case would be shown as raw bytes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class CheckedDirectoryTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(CheckedDirectoryTest, RefusesEveryUnsafeComponent) {
  const WalkCase& c = GetParam();
  // Without root the chown calls in the builders would fail unnoticed, and the walk would judge a
  // tree that was never changed.
  if (c.needs_root && ::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  Tree tree;
  // Stops one level short of the directory that is checked; each builder decides what console is,
  // or leaves it missing.
  std::filesystem::create_directories(tree / "etc/norvex/norvex-dir.d");
  c.build(tree);
  EXPECT_EQ(Refusal(tree, "/etc/norvex/norvex-dir.d/console"), c.refusal);
}

// The prefix names the directory asked for, while the text added to it names the component that
// failed, which may be higher up.
const std::string kIn = "Refusing to write in /etc/norvex/norvex-dir.d/console: ";

// WritableByEveryone never makes console and is still refused for /etc/norvex: the walk goes down
// from the top and stops at the first bad component, before it could find the last one missing.
INSTANTIATE_TEST_SUITE_P(
    Trees, CheckedDirectoryTest,
    ::testing::Values(
        WalkCase{"PlainDirectories", false,
                 [](const Tree& t) { std::filesystem::create_directory(t / "etc/norvex/norvex-dir.d/console"); },
                 ""},
        WalkCase{"LinkedLastComponent", false,
                 [](const Tree& t) {
                   // The link leads to an ordinary directory in the same tree, so being a link is
                   // the only thing wrong with it.
                   std::filesystem::create_directories(t / "etc/apt/apt.conf.d");
                   std::filesystem::create_directory_symlink(t / "etc/apt/apt.conf.d",
                                                             t / "etc/norvex/norvex-dir.d/console");
                 },
                 kIn + "/etc/norvex/norvex-dir.d/console is a symbolic link."},
        WalkCase{"RelativeLinkHigherUp", false,
                 [](const Tree& t) {
                   // After the rename the old path still resolves through the link, down to
                   // console, so a check of the final directory alone would accept it.
                   std::filesystem::rename(t / "etc/norvex", t / "etc/norvex.real");
                   std::filesystem::create_directory_symlink("norvex.real", t / "etc/norvex");
                   std::filesystem::create_directory(t / "etc/norvex.real/norvex-dir.d/console");
                 },
                 kIn + "/etc/norvex is a symbolic link."},
        WalkCase{"FileInThePath", false,
                 [](const Tree& t) { std::ofstream(t / "etc/norvex/norvex-dir.d/console"); },
                 kIn + "/etc/norvex/norvex-dir.d/console is not a directory."},
        WalkCase{"WritableByEveryone", false,
                 [](const Tree& t) { ::chmod((t / "etc/norvex").c_str(), 0777); },
                 kIn + "/etc/norvex is writable by every user."},
        WalkCase{"StickyAndWritableByEveryone", false,
                 [](const Tree& t) {
                   ::chmod((t / "etc/norvex").c_str(), 01777);
                   // In a sticky directory users cannot rename or remove entries that belong to
                   // others, as in /tmp, so mode 01777 passes where 0777 does not.
                   std::filesystem::create_directory(t / "etc/norvex/norvex-dir.d/console");
                 },
                 ""},
        WalkCase{"OwnedByAnotherUser", true,
                 [](const Tree& t) {
                   ::chown((t / "etc/norvex/norvex-dir.d").c_str(), kOtherUser, 0);
                   // Made by root after the chown, so the directory itself is in order and the
                   // refusal comes from its parent.
                   std::filesystem::create_directory(t / "etc/norvex/norvex-dir.d/console");
                 },
                 kIn + "/etc/norvex/norvex-dir.d belongs to user 4321."},
        WalkCase{"WritableByAnotherGroup", true,
                 [](const Tree& t) {
                   ::chown((t / "etc").c_str(), 0, kOtherGroup);
                   ::chmod((t / "etc").c_str(), 0775);
                   std::filesystem::create_directory(t / "etc/norvex/norvex-dir.d/console");
                 },
                 kIn + "/etc is writable by group 4321."},
        WalkCase{"AnotherGroupThatCannotWrite", true,
                 [](const Tree& t) {
                   ::chown((t / "etc").c_str(), 0, kOtherGroup);
                   // Unlike the case before there is no chmod: a foreign group alone is no reason
                   // to refuse, only one that can write.
                   std::filesystem::create_directory(t / "etc/norvex/norvex-dir.d/console");
                 },
                 ""},
        WalkCase{"OwnedAndWritableByTheServiceAccount", true,
                 [](const Tree& t) {
                   // Owner 987 and a group-writable mode would be refused for a stranger, but both
                   // ids match the norvex entries in the tree's account files.
                   std::filesystem::create_directory(t / "etc/norvex/norvex-dir.d/console");
                   ::chown((t / "etc/norvex/norvex-dir.d/console").c_str(), kServiceUser,
                           kServiceGroup);
                   ::chmod((t / "etc/norvex/norvex-dir.d/console").c_str(), 0770);
                 },
                 ""},
        WalkCase{"Missing", false, [](const Tree&) {},
                 "Cannot check /etc/norvex/norvex-dir.d/console: "
                 "/etc/norvex/norvex-dir.d/console: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckedDirectoryWalk, TheRootOfTheWalkIsCheckedToo) {
  Tree tree;
  ::chmod(tree.root().c_str(), 0777);
  // The message calls it /, not by its place in the temporary directory, since paths are reported
  // as the walk sees them.
  EXPECT_EQ(Refusal(tree, "/etc"), "Refusing to write in /etc: / is writable by every user.");
}

TEST(CheckedDirectoryWalk, MissingDirectoriesAreMadeWhenAsked) {
  Tree tree;
  // A new tree has no var at all, so three levels are made here. The link created further down
  // needs var to exist already.
  EXPECT_EQ(Refusal(tree, "/var/lib/norvex", MissingDirectories::Create), "");
  EXPECT_TRUE(std::filesystem::is_directory(tree / "var/lib/norvex"));
  struct stat info {};
  ASSERT_EQ(::stat((tree / "var/lib/norvex").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  // A link is still refused, not replaced.
  std::filesystem::create_directory_symlink(tree / "etc", tree / "var/log");
  EXPECT_EQ(Refusal(tree, "/var/log/norvex-setup", MissingDirectories::Create),
            "Refusing to write in /var/log/norvex-setup: /var/log is a symbolic link.");
}

TEST(AccountIdIn, FindsTheIdOfTheNamedAccountOnly) {
  // The line of norvexx comes first, so a match on the beginning of the name would return 5
  // instead of 987.
  const std::string text = "root:x:0:0::/root:/bin/sh\nnorvexx:x:5:5::/:/bin/sh\nnorvex:x:987:986::/:\n";
  EXPECT_EQ(AccountIdIn(text, "norvex"), 987u);
  EXPECT_EQ(AccountIdIn(text, "root"), 0u);
  EXPECT_EQ(AccountIdIn(text, "nobody"), std::nullopt);
  // An id that is not a number throughout gives nothing, rather than the 9 it starts with.
  EXPECT_EQ(AccountIdIn("norvex:x:9x:1\n", "norvex"), std::nullopt);
  EXPECT_EQ(AccountIdIn("norvex:x:42:\n", "norvex"), 42u);  // a group line
}

// Once checked, the directory is the one the command works in, whatever is swapped into
// its path afterwards.
TEST(CheckedDirectoryWalk, ACommandRunsInTheCheckedDirectoryNotInWhatReplacedItsPath) {
  Tree tree;
  std::filesystem::create_directories(tree / "etc/norvex/console");
  std::filesystem::create_directories(tree / "etc/apt/apt.conf.d");
  SetupContext setup(false, tree.trust());
  const auto checked = setup.CheckDirectory("/etc/norvex/console");
  // A rename moves the directory itself, so a descriptor opened before it now refers to
  // console.moved, while the old path is free for the link.
  std::filesystem::rename(tree / "etc/norvex/console", tree / "etc/norvex/console.moved");
  std::filesystem::create_directory_symlink(tree / "etc/apt/apt.conf.d", tree / "etc/norvex/console");
  // The script writes to a relative name, so the place where admin.conf turns up shows which
  // directory the command really ran in.
  const SetupCommand write = InDirectory(
      ShCommand({"-c", "echo written > admin.conf", "norvex-setup"}), "/etc/norvex/console", checked);
  EXPECT_EQ(setup.RunCommand(write), 0);
  EXPECT_TRUE(std::filesystem::exists(tree / "etc/norvex/console.moved/admin.conf"));
  EXPECT_TRUE(std::filesystem::is_empty(tree / "etc/apt/apt.conf.d"));
  // Without its checked directory, such a command never runs.
  SetupCommand unchecked = write;
  // The path stays set, so the missing checked directory is the only difference from the command
  // that ran above.
  unchecked.checked = nullptr;
  EXPECT_THROW(setup.RunCommand(unchecked), std::logic_error);
}

}  // namespace
}  // namespace norvex
