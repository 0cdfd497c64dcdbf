/*
 * Checks the lines printed around a command: the announcement before it, the failure line after
 * it, and the advice that may follow. All three are derived from a SetupCommand without running
 * it, so the cases compare plain strings.
 */
#include "exec/announcement.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

TEST(Announcement, EachPolicyShowsItsPrefixedPreviewOrNothing) {
  // The argument with a space must come out quoted, so that the preview can be pasted into a shell
  // as one argument.
  const SetupCommand command = SystemctlCommand({"restart", "norvex dir"});
  const std::string preview = "systemctl restart 'norvex dir'";
  const struct {
    AnnouncementPolicy policy;
    bool dry_run;
    std::string line;
  } cases[] = {
      {AnnouncementPolicy::PreviewWhenDry, true, "[preview] " + preview},
      {AnnouncementPolicy::PreviewWhenDry, false, ""},
      {AnnouncementPolicy::PromptAlways, true, "$ " + preview},
      {AnnouncementPolicy::PromptAlways, false, "$ " + preview},
      {AnnouncementPolicy::PreviewOrPrompt, true, "[preview] " + preview},
      {AnnouncementPolicy::PreviewOrPrompt, false, "$ " + preview},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnnouncementLine(c.policy, command, c.dry_run), c.line)
        << static_cast<int>(c.policy) << " dry_run=" << c.dry_run;
  }
}

// A script is named by what it does; the others by their whole command line.
TEST(CommandFailedLine, NamesAScriptByItsDescription) {
  SetupCommand script = ShCommand({"-c", "long\nscript", "norvex-setup"});
  script.description = "PostgreSQL initialisation script";
  EXPECT_EQ(CommandFailedLine(script, 2), "Command failed (exit 2): PostgreSQL initialisation script");
  // The secret is replaced wherever it occurs inside an argument, so the rest of the unit name
  // stays readable.
  EXPECT_EQ(CommandFailedLine(SystemctlCommand({"restart", "secret-unit"}), 1, {"secret"}),
            "Command failed (exit 1): systemctl restart [redacted]-unit");
}

TEST(CommandFailureAdvice, CurlCertificateFailuresAskForCaCertificates) {
  const SetupCommand curl = CurlCommand({"--fail", "https://example.org/"});
  // These are curl's exit codes for a server certificate it could not verify and for a CA file it
  // could not read. Status 22 below is an HTTP error, and 60 from another tool means something
  // else, so neither gets advice.
  for (int status : {60, 77}) {
    EXPECT_NE(CommandFailureAdvice(curl, status).find("Install the ca-certificates package"),
              std::string::npos)
        << status;
  }
  EXPECT_EQ(CommandFailureAdvice(curl, 22), "");
  EXPECT_EQ(CommandFailureAdvice(SystemctlCommand({"start", "x"}), 60), "");
}

}  // namespace
}  // namespace norvex
