#pragma once
// How much one read() asks for when the program drains a descriptor.

#include <cstddef>

namespace norvex {

inline constexpr std::size_t kReadChunkSize = 4096;

}  // namespace norvex
