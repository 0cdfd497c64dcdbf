// A stand-in for the setup session: serves the embedded client and answers WebSocket
// messages by echoing them. Used by the socket, curl and WebSocket client tests.
//   http_echo_server <host> <port> <token> [<setting>=<number>]...
// The settings are the server's limits and time-outs (see Apply), each the program's own
// unless given, so that a test runs the one it looks at on its own scale.
// Messages: "stop" stops the server, "peer" answers "loopback" or "remote", anything
// else is sent back unchanged.
#include <cstdio>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>

#include "http/http_server.h"
#include "http/server_limits.h"
#include "http/ws_codec.h"

namespace {

void EchoSession(norvex::SessionStart start) {
  norvex::WsCodec codec(start.fd, std::move(start.request_head), std::move(start.leftover),
                        start.websocket, &start.stop);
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

// Sets one "<name>=<number>" setting; throws on an unknown name or a bad number.
void Apply(const std::string& setting, norvex::HttpServerLimits& limits) {
  const std::map<std::string, int*> settings{
      {"listen_backlog", &limits.listen_backlog},
      {"request_timeout_ms", &limits.request_timeout_ms},
      {"request_first_byte_timeout_ms", &limits.request_first_byte_timeout_ms},
      {"response_write_timeout_ms", &limits.response_write_timeout_ms},
      {"close_drain_ms", &limits.close_drain_ms},
      {"refusal_write_timeout_ms", &limits.refusal_write_timeout_ms},
      {"idle_worker_linger_ms", &limits.idle_worker_linger_ms},
      {"failure_report_interval_ms", &limits.failure_report_interval_ms},
      {"ping_interval_ms", &limits.websocket.ping_interval_ms},
      {"pong_timeout_ms", &limits.websocket.pong_timeout_ms},
      {"ws_write_timeout_ms", &limits.websocket.write_timeout_ms},
  };
  const std::size_t equals = setting.find('=');
  const auto found = settings.find(setting.substr(0, equals));
  if (equals == std::string::npos || found == settings.end()) {
    throw std::invalid_argument("unknown setting: " + setting);
  }
  *found->second = std::stoi(setting.substr(equals + 1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: http_echo_server <host> <port> <token> [<setting>=<number>]...\n", stderr);
    return 2;
  }
  try {
    norvex::HttpServerLimits limits;
    for (int i = 4; i < argc; ++i) Apply(argv[i], limits);
    norvex::ServerStop stop;
    // A fixed log for /log (the program serves its run record there).
    const auto log = [] {
      return norvex::LogDocument{"norvex-setup-20270103T152001Z.log", "first line\nsecond line\n"};
    };
    norvex::RunHttpServer(argv[1], std::stoi(argv[2]), argv[3], EchoSession, stop, limits, log);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Fatal: %s\n", error.what());
    return 1;
  }
  return 0;
}
