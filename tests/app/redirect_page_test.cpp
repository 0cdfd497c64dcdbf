// The browser's redirect page: where and how it is written, what it holds, and that it
// goes when the server stops.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/redirect_page.h"

namespace norvex {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A URL with every character that would end an attribute or start markup.
constexpr const char kAwkwardUrl[] = "http://127.0.0.1:19101/?token=a&b<c>\"d'e";
constexpr const char kEscapedUrl[] = "http://127.0.0.1:19101/?token=a&amp;b&lt;c&gt;&quot;d&#39;e";

TEST(RedirectPageHtml, RefreshesToTheUrlAndLinksToItEscapedForHtml) {
  const std::string html = RedirectPageHtml(kAwkwardUrl);
  EXPECT_NE(html.find(std::string("<meta http-equiv=\"refresh\" content=\"0; url=") +
                      kEscapedUrl + "\">"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find(std::string("<a href=\"") + kEscapedUrl + "\">"), std::string::npos)
      << html;
  EXPECT_EQ(html.find("<c>"), std::string::npos) << html;
}

TEST(RedirectPage, PrivateFileInAPrivateDirectoryGoneWhenItEnds) {
  std::filesystem::path page;
  {
    const RedirectPage redirect(kAwkwardUrl);
    const std::string url = redirect.FileUrl();
    ASSERT_TRUE(url.starts_with("file:///tmp/norvex-setup-")) << url;
    page = url.substr(std::string("file://").size());
    EXPECT_EQ(page.filename(), "setup.html");
    EXPECT_EQ(ModeOf(page.parent_path()), 0700u);
    EXPECT_EQ(ModeOf(page), 0600u);
    EXPECT_EQ(ReadFile(page), RedirectPageHtml(kAwkwardUrl));
  }
  EXPECT_FALSE(std::filesystem::exists(page));
  EXPECT_FALSE(std::filesystem::exists(page.parent_path()));
}

}  // namespace
}  // namespace norvex
