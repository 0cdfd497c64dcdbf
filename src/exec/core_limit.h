#pragma once
// Core dumps of this program would hold the URL token and the passwords, so it makes none;
// the commands it runs get back the core limit the program was started with.

namespace norvex {

// Sets this process's soft core limit to 0 (the hard limit stays) and keeps the limit it
// had for RestoreStartupCoreLimit. Throws std::runtime_error with the system's error text.
void DisableCoreDumps();

// Child side only, between fork and execve (async-signal-safe): puts back the limit that
// DisableCoreDumps found; does nothing when DisableCoreDumps never ran. Returns false when
// the limit could not be set.
bool RestoreStartupCoreLimit() noexcept;

}  // namespace norvex
