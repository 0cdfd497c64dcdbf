#pragma once
// The six web steps by name.

#include <jansson.h>

#include <string>

namespace norvex {

class WsCodec;
struct SessionContext;

// Runs the handler of one of the six steps and returns its exit code (0 success).
// Throws std::invalid_argument "Unknown setup step." for any other name.
int RunStep(WsCodec& codec, const std::string& step, json_t* request, const SessionContext& ctx);

bool IsSetupStep(const std::string& step);

}  // namespace norvex
