/*
 * Keeps a small forwarding page on disk for as long as a RedirectPage lives. The constructor makes
 * a fresh directory, opens it and creates the page relative to that descriptor; the destructor
 * removes the page first and the directory second. The constructor cleans up in its own handlers,
 * because no destructor runs for an object whose constructor threw.
 */
#include "app/redirect_page.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "base/error_text.h"
#include "exec/process_runner.h"

namespace norvex {
namespace {

constexpr const char* kDirectoryTemplate = "/tmp/norvex-setup-XXXXXX";
constexpr const char* kPageName = "setup.html";
constexpr mode_t kPageMode = 0600;

[[noreturn]] void Fail(const std::string& what, int error_number) {
  throw std::runtime_error("cannot " + what + ": " + ErrorText(error_number));
}

// Quotes are replaced too, since the result is placed inside double-quoted attributes. For
// example, a=1&b=2 becomes a=1&amp;b=2, which the browser turns back into the original.
std::string HtmlEscaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string RedirectPageHtml(const std::string& url) {
  const std::string target = HtmlEscaped(url);
  return "<!DOCTYPE html>\n"
         "<html><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"refresh\" content=\"0; url=" + target + "\">"
         "<title>Norvex Setup</title></head>\n"
         "<body><p><a href=\"" + target + "\">Open the Norvex setup wizard</a></p></body></html>\n";
}

RedirectPage::RedirectPage(const std::string& url) {
  // mkdtemp writes the final name over the X characters, so it needs a writable copy; the + 1
  // brings the terminating zero along.
  std::vector<char> directory(kDirectoryTemplate,
                              kDirectoryTemplate + std::string_view(kDirectoryTemplate).size() + 1);
  if (::mkdtemp(directory.data()) == nullptr) Fail("create a directory for the browser page", errno);
  directory_ = directory.data();
  try {
    directory_fd_.Reset(::open(directory.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory_fd_.Valid()) Fail("open the directory for the browser page", errno);
    // O_EXCL makes the call fail if the name already exists, so the page is never written into a
    // file somebody else made.
    const UniqueFd page(::openat(directory_fd_.Get(), kPageName,
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPageMode));
    if (!page.Valid()) Fail("create the browser page", errno);
    remove_on_abort_.emplace(directory_fd_.Get(), directory_.string(), kPageName);
    // rmdir removes only an empty directory, so the page has to be unlinked here before the outer
    // handler runs.
    try {
      const std::string html = RedirectPageHtml(url);
      if (const int error = WriteAllIgnoringSigpipe(page.Get(), html.data(), html.size())) {
        Fail("write the browser page", error);
      }
    } catch (...) {
      ::unlinkat(directory_fd_.Get(), kPageName, 0);
      throw;
    }
  } catch (...) {
    ::rmdir(directory_.c_str());
    throw;
  }
}

RedirectPage::~RedirectPage() {
  ::unlinkat(directory_fd_.Get(), kPageName, 0);
  ::rmdir(directory_.c_str());
}

std::string RedirectPage::FileUrl() const { return "file://" + (directory_ / kPageName).string(); }

}  // namespace norvex
