#pragma once
// The system's text for an error number, safe to call from any thread.

#include <string>
#include <system_error>

namespace norvex {

inline std::string ErrorText(int error_number) {
  return std::system_category().message(error_number);
}

}  // namespace norvex
