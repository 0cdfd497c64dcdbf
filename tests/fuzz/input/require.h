#pragma once
// Invariant checks of the fuzz targets.

#include <cstdlib>

namespace norvex::fuzz {

// Aborts, so libFuzzer records the input, when an invariant does not hold.
inline void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace norvex::fuzz
