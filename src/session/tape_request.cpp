/*
 * Reads the two tape choices of a request and refuses a pair that contradicts itself.
 */
#include "session/tape_request.h"

#include <stdexcept>
#include <string>

namespace norvex {
namespace {

bool ReadOptionalBoolean(json_t* request, const char* key, bool absent_value) {
  // A null request is treated like one without the key.
  json_t* value = request != nullptr ? json_object_get(request, key) : nullptr;
  if (value == nullptr) return absent_value;
  if (!json_is_boolean(value)) throw std::invalid_argument(std::string(key) + " must be a boolean.");
  return json_is_true(value);
}

}  // namespace

TapeSupportOptions ParseTapeOptions(json_t* request) {
  TapeSupportOptions options;
  // With both keys absent the result is tape support on and repository consent off, which passes
  // the check below.
  options.tape_support = ReadOptionalBoolean(request, "tape_support", true);
  options.allow_tape_repositories = ReadOptionalBoolean(request, "allow_tape_repositories", false);
  if (options.allow_tape_repositories && !options.tape_support) {
    throw std::invalid_argument("Repository consent requires tape support.");
  }
  return options;
}

}  // namespace norvex
