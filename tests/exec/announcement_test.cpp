#include "exec/announcement.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

TEST(Announcement, EachPolicyShowsItsPrefixedPreviewOrNothing) {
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

}  // namespace
}  // namespace norvex
