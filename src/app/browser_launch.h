#pragma once
// Opening the setup URL in a local browser.

#include <memory>
#include <string>

#include "app/redirect_page.h"
#include "exec/setup_context.h"

namespace norvex {

// Tries xdg-open, open and sensible-browser in that order, skipping those not on the PATH;
// true as soon as one exits with 0. Launcher output is discarded.
bool TryOpenBrowser(SetupContext& context, const std::string& url);

// Writes the redirect page for url and forks a launcher process that waits a moment for
// the server to listen, then opens the page with a context of its own (never a dry run)
// and tells the user when it could not; the token never reaches a command line. The
// caller keeps the page until the server stops (nullptr when it could not be written, which
// the user has been told). The caller never waits for the browser; the process forked here
// is reaped before the call returns (the launcher runs on as its orphan).
std::unique_ptr<RedirectPage> StartBrowserLauncher(const std::string& url);

}  // namespace norvex
