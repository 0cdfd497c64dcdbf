// A stand-in for the setup session: serves the embedded client and answers WebSocket
// messages by echoing them. Used by the socket, curl and WebSocket client tests.
//   http_echo_server <host> <port> <token> [<ping interval ms> <pong time-out ms>]
// Messages: "stop" stops the server, "peer" answers "loopback" or "remote", anything
// else is sent back unchanged. The ping settings default to the session's.
#include <cstdio>
#include <exception>
#include <string>

#include "http/http_server.h"
#include "http/ws_codec.h"

namespace {

norvex::WsSettings settings = norvex::kWsSessionSettings;

void EchoSession(norvex::SessionStart start) {
  norvex::WsCodec codec(start.fd, std::move(start.request_head), std::move(start.leftover),
                        settings, &start.stop);
  for (;;) {
    std::optional<std::string> message = codec.ReadMessage();
    if (!message) return;
    if (*message == "stop") {
      start.stop.Request();
      codec.Close();
      return;
    }
    codec.SendText(*message == "peer" ? (start.peer_is_loopback ? "loopback" : "remote")
                                      : *message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fputs("usage: http_echo_server <host> <port> <token> [<ping ms> <pong ms>]\n", stderr);
    return 2;
  }
  try {
    if (argc == 6) {
      settings.ping_interval_ms = std::stoi(argv[4]);
      settings.pong_timeout_ms = std::stoi(argv[5]);
    }
    norvex::ServerStop stop;
    norvex::RunHttpServer(argv[1], std::stoi(argv[2]), argv[3], EchoSession, stop);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Fatal: %s\n", error.what());
    return 1;
  }
  return 0;
}
