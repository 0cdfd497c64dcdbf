#include "app/browser_launch.h"

#include <unistd.h>

#include <iostream>
#include <stdexcept>
#include <string_view>

#include "exec/child_process.h"

namespace norvex {
namespace {

// Gives the parent time to start listening before the browser asks for the page.
constexpr unsigned kLauncherDelaySeconds = 1;

void TellToOpenByHand(const std::string& url) {
  std::cerr << "Could not open browser automatically.\n"
            << "Open this URL manually: " << url << "\n";
}

// The launcher process: must never return into the caller, whatever happens here.
[[noreturn]] void RunLauncher(const std::string& page_url, const std::string& url) {
  try {
    sleep(kLauncherDelaySeconds);
    SetupContext own_context(false);
    if (!TryOpenBrowser(own_context, page_url)) TellToOpenByHand(url);
  } catch (...) {
  }
  std::cerr.flush();
  ::_exit(0);
}

}  // namespace

bool TryOpenBrowser(SetupContext& context, const std::string& url) {
  const SetupCommand launchers[] = {XdgOpenCommand({url}), OpenCommand({url}),
                                    SensibleBrowserCommand({url})};
  for (const SetupCommand& launcher : launchers) {
    if (!context.HasTool(launcher.tool)) continue;
    try {
      const int status =
          context.RunCommand(launcher, [](std::string_view, std::string_view) {});
      if (status == 0) return true;
    } catch (const std::runtime_error& error) {
      std::cerr << "Could not launch browser: " << error.what() << "\n";
    }
  }
  return false;
}

std::unique_ptr<RedirectPage> StartBrowserLauncher(const std::string& url) {
  std::unique_ptr<RedirectPage> page;
  try {
    page = std::make_unique<RedirectPage>(url);
  } catch (const std::runtime_error& error) {
    std::cerr << "Could not launch browser: " << error.what() << "\n";
    TellToOpenByHand(url);
    return nullptr;
  }
  // The launcher may wait for the browser as long as the browser runs, so it is not the
  // program's own child: a go-between forks it and ends at once, the program reaps the
  // go-between here, and the orphaned launcher is reaped by init.
  ChildProcessGuard go_between;
  const pid_t pid = ::fork();
  if (pid < 0) return page;  // carry on without a browser
  if (pid > 0) {
    go_between.SetChild(pid);
    return page;
  }
  if (::fork() != 0) ::_exit(0);
  RunLauncher(page->FileUrl(), url);
}

}  // namespace norvex
