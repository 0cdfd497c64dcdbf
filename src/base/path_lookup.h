#pragma once
// Finding an executable on the PATH.

#include <optional>
#include <string>

namespace norvex {

// Whether path can be executed by this process (access X_OK).
bool IsExecutable(const std::string& path);

// The first "<entry>/<name>" of $PATH, in order, that is an executable regular file; empty
// entries are skipped (they are not the current directory). Nothing when PATH is unset.
std::optional<std::string> FindOnPath(const std::string& name);

}  // namespace norvex
