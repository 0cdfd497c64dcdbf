#pragma once
// Senders of the session's events (a step's output lines go through OutputSink).

#include <jansson.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace norvex {

class WsCodec;

// Raised when the terminal form of the admin credentials could not be written.
class CredentialOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Takes ownership of object (which may be null, e.g. straight from a failed json_pack) and
// sends it compactly as one text frame; "{}" when it cannot be rendered. Throws when the
// frame cannot be written; does nothing once sending has failed on the codec.
void SendJson(WsCodec& codec, json_t* object);

// {"type":"error","step":...,"message":...}
void SendError(WsCodec& codec, std::string_view step, std::string_view message);
// Loopback peer: the password in the event. Otherwise the password goes to standard error
// and the event says so; CredentialOutputError when standard error fails.
void SendAdminCredentials(WsCodec& codec, bool peer_is_loopback, const std::string& password);

}  // namespace norvex
