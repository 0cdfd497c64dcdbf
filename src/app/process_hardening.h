#pragma once
// What the program does to itself before anything else, since it holds the URL token and
// the passwords and runs as root.

namespace norvex {

// umask 022, whatever the caller's was, for every file the program or its shell snippets
// create; not dumpable, so that no other process of the same user can read its memory
// through /proc or ptrace; no core dumps (its children get the caller's core limit back).
// Throws std::runtime_error with the system's error text.
void HardenProcess();

}  // namespace norvex
