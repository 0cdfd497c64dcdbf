#pragma once
// Lets the session fuzz target clear the stop request the "close" action sets.

namespace norvex::fuzz {

void ClearStopRequest();

}  // namespace norvex::fuzz
