/*
 * Checks which launchers TryOpenBrowser runs, in what order and with what argument. The fixture
 * makes a temporary directory the whole PATH; tests put shell scripts there, call TryOpenBrowser
 * and compare the log the scripts append to. PATH belongs to the whole process, so it is saved
 * before each test and restored after it.
 */
#include "app/browser_launch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "exec/setup_context.h"

namespace norvex {
namespace {

namespace fs = std::filesystem;

// A PATH holding only the launchers a test writes; each logs its name and argument count
// and arguments, one per line, then exits with the status it was given.
class BrowserLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/browser-launch-XXXXXX";
    // mkdtemp writes the final name into the buffer, so the pattern has to be a writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // getenv returns null for an unset variable, which a std::string cannot be assigned from.
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(dir_);
  }

  void AddLauncher(const std::string& name, int status, const std::string& extra = "") {
    const fs::path script = dir_ / name;
    // PATH holds no other tools, so the script relies on shell builtins such as printf. The
    // temporary stream closes at the end of this statement, before the script can be run.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "printf '%s %s\\n' \"$0\" \"$#\" >> '" << Log() << "'\n"
                          << "printf '%s\\n' \"$@\" >> '" << Log() << "'\n"
                          << extra << "exit " << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }

  std::string Log() const { return (dir_ / "log").string(); }
  std::string ReadLog() const {
    // A log that was never written reads as empty text.
    std::ifstream in(Log());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  std::string saved_path_;
};

TEST_F(BrowserLaunchTest, NoLauncherOnPathGivesFalse) {
  // A launcher that is there but not executable does not count as being on the PATH.
  AddLauncher("open", 0);
  // With no execute bit at all, even root cannot run the script.
  fs::permissions(dir_ / "open", fs::perms::owner_read | fs::perms::owner_write);
  SetupContext context(false);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(TryOpenBrowser(context, "http://127.0.0.1:1/?token=x"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(Log()));
}

TEST_F(BrowserLaunchTest, FailingLauncherFallsThroughToTheNextPresentOne) {
  // The extra echo goes to the launcher's standard output; the empty captures below prove that it
  // is not passed through.
  AddLauncher("xdg-open", 1, "echo 'launcher noise'\n");
  AddLauncher("sensible-browser", 0);
  SetupContext context(false);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(TryOpenBrowser(context, "http://[::1]:19101/?token=a"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::string dir = dir_.string();
  EXPECT_EQ(ReadLog(), dir + "/xdg-open 1\nhttp://[::1]:19101/?token=a\n" + dir +
                           "/sensible-browser 1\nhttp://[::1]:19101/?token=a\n");
}

TEST_F(BrowserLaunchTest, FirstSuccessStopsAndShellCharactersStayOneArgument) {
  AddLauncher("xdg-open", 0);
  AddLauncher("open", 0);
  // If a shell read this URL, the quotes and substitutions would change it or split it. The exact
  // log below also shows that the second launcher was not run.
  const std::string url = "http://127.0.0.1:8/?token=$(touch x);'\"`id`|&%25";
  SetupContext context(false);
  EXPECT_TRUE(TryOpenBrowser(context, url));
  EXPECT_EQ(ReadLog(), dir_.string() + "/xdg-open 1\n" + url + "\n");
}

TEST_F(BrowserLaunchTest, AllLaunchersFailingGivesFalseAfterTryingEach) {
  AddLauncher("xdg-open", 3);
  AddLauncher("open", 4);
  AddLauncher("sensible-browser", 5);
  SetupContext context(false);
  EXPECT_FALSE(TryOpenBrowser(context, "http://127.0.0.1:9/"));
  const std::string log = ReadLog();
  EXPECT_NE(log.find("/xdg-open 1"), std::string::npos);
  // The leading slash keeps this from matching the xdg-open entry, where a hyphen precedes "open".
  EXPECT_NE(log.find("/open 1"), std::string::npos);
  EXPECT_NE(log.find("/sensible-browser 1"), std::string::npos);
}

}  // namespace
}  // namespace norvex
