#pragma once
// The tape choices of a "packages" request.

#include <jansson.h>

#include "setup/tape_support.h"

namespace norvex {

// Reads "tape_support" and "allow_tape_repositories" (each absent or a JSON boolean).
// Throws std::invalid_argument "<key> must be a boolean." or
// "Repository consent requires tape support."
TapeSupportOptions ParseTapeOptions(json_t* request);

}  // namespace norvex
