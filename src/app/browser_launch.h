#pragma once
// Opening the setup URL in a local browser.

#include <string>

#include "exec/setup_context.h"

namespace norvex {

// Tries xdg-open, open and sensible-browser in that order, skipping those not on the PATH;
// true as soon as one exits with 0. Launcher output is discarded.
bool TryOpenBrowser(SetupContext& context, const std::string& url);

// Forks a launcher process that waits a moment for the server to listen, then opens the
// URL with a context of its own (never a dry run) and tells the user when it could not.
// The caller learns nothing of it and never waits for the browser; the process it forks
// itself is reaped before the call returns (the launcher runs on as its orphan).
void StartBrowserLauncher(const std::string& url);

}  // namespace norvex
