#pragma once
// Senders of the session's events.

#include <jansson.h>

#include <string>
#include <string_view>
#include <vector>

namespace norvex {

class WsCodec;

void SendJson(WsCodec& codec, json_t* object);
void SendOutput(WsCodec& codec, std::string_view line, const std::vector<std::string>& secrets);
void SendError(WsCodec& codec, std::string_view step, std::string_view message);
void SendAdminCredentials(WsCodec& codec, bool peer_is_loopback, const std::string& password);

}  // namespace norvex
