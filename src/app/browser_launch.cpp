#include "app/browser_launch.h"

#include <unistd.h>

#include <iostream>
#include <stdexcept>
#include <string_view>

namespace norvex {
namespace {

// Gives the parent time to start listening before the browser asks for the page.
constexpr unsigned kLauncherDelaySeconds = 1;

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

void StartBrowserLauncher(const std::string& url) {
  const pid_t pid = fork();
  if (pid != 0) return;  // parent (or failed fork): carry on without a browser
  // The child must never return into the caller, whatever happens here.
  try {
    sleep(kLauncherDelaySeconds);
    SetupContext own_context(false);
    if (!TryOpenBrowser(own_context, url)) {
      std::cerr << "Could not open browser automatically.\n"
                << "Open this URL manually: " << url << "\n";
    }
  } catch (...) {
  }
  std::cerr.flush();
  _exit(0);
}

}  // namespace norvex
