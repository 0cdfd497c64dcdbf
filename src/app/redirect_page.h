#pragma once
// The page the browser launcher opens instead of the setup URL: any user can read every
// process's command line, so the token goes to the browser inside a file only the
// program's own user can read, a page that sends the browser on to the setup URL.

#include <filesystem>
#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "exec/interruption.h"

namespace norvex {

class RedirectPage {
 public:
  // Writes the page for url into a new directory /tmp/norvex-setup-XXXXXX (mode 0700) as
  // a file of mode 0600 created afresh, never through a symbolic link. Throws
  // std::runtime_error with the system's error text; nothing is left behind then.
  explicit RedirectPage(const std::string& url);
  RedirectPage(const RedirectPage&) = delete;
  RedirectPage& operator=(const RedirectPage&) = delete;
  // Removes the page and its directory (a second signal that ends the program at once
  // removes them as well).
  ~RedirectPage();

  // file:///tmp/norvex-setup-XXXXXX/setup.html
  std::string FileUrl() const;

 private:
  std::filesystem::path directory_;
  UniqueFd directory_fd_;
  std::optional<RemoveOnAbort> remove_on_abort_;  // last: gone before the descriptor closes
};

// The page's HTML: an immediate refresh to url and a link to it, url escaped for HTML.
std::string RedirectPageHtml(const std::string& url);

}  // namespace norvex
