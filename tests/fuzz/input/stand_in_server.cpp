// The server's stop request for the session fuzz target, which runs sessions without the
// server loop. Unlike the real one it can be cleared, so every input starts afresh.
#include <atomic>

#include "http/http_server.h"
#include "stand_in_server.h"

namespace norvex {
namespace {

std::atomic<bool> stop_requested{false};

}  // namespace

void RequestHttpServerStop() { stop_requested = true; }
bool HttpServerStopRequested() { return stop_requested; }

namespace fuzz {
void ClearStopRequest() { stop_requested = false; }
}  // namespace fuzz

}  // namespace norvex
