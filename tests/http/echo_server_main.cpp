// A stand-in for the setup session: serves the embedded client and answers WebSocket
// messages by echoing them. Used by the socket, curl and WebSocket client tests.
//   http_echo_server <host> <port> <token>
// Messages: "stop" stops the server, "peer" answers "loopback" or "remote", anything
// else is sent back unchanged.
#include <cstdio>
#include <exception>
#include <string>

#include "http/http_server.h"
#include "http/ws_codec.h"

namespace {

void EchoSession(int fd, bool peer_is_loopback, std::string head, std::string leftover) {
  norvex::WsCodec codec(fd, std::move(head), std::move(leftover), norvex::kWsSessionReadTimeoutMs,
                        norvex::kWsSessionHandshakeTimeoutMs, norvex::kWsMaxFramePayload,
                        norvex::kWsMaxMessageSize);
  codec.SetWriteTimeout(norvex::kWsSessionWriteTimeoutMs);
  for (;;) {
    std::string message = codec.ReadMessage();
    if (codec.IsCloseSent()) return;
    if (message == "stop") {
      norvex::RequestHttpServerStop();
      codec.Close();
      return;
    }
    codec.SendText(message == "peer" ? (peer_is_loopback ? "loopback" : "remote") : message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: http_echo_server <host> <port> <token>\n", stderr);
    return 2;
  }
  try {
    norvex::RunHttpServer(argv[1], std::stoi(argv[2]), argv[3], EchoSession);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Fatal: %s\n", error.what());
    return 1;
  }
  return 0;
}
