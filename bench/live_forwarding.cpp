// The output of one command through a web step's runner (web::Run) and the WebSocket to
// a client, on the program's own HTTP server.
//
//   bench_live_forwarding <port> <token> <lines> <interval ms>
//
// Serves 127.0.0.1:<port>. The first WebSocket session that sends any message gets the
// command's output as output events: `seq <lines>` for an interval of 0, otherwise one
// line every <interval> ms holding the wall-clock time in nanoseconds at which it was
// written. Then a {"type":"done"} event, a close frame, and the server stops; last it
// prints "cpu user <s> system <s>", its own processor time.

#include <sys/resource.h>

#include <cstdio>
#include <exception>
#include <string>

#include "exec/setup_command.h"
#include "exec/setup_context.h"
#include "http/http_server.h"
#include "http/ws_codec.h"
#include "session/output_sink.h"
#include "session/session_context.h"
#include "session/web_run.h"
#include "session/wizard_session.h"

namespace {

constexpr const char kBurstScript[] = "exec seq \"$1\"";
constexpr const char kSparseScript[] =
    "i=0; while [ \"$i\" -lt \"$1\" ]; do date +%s%N; sleep \"$2\"; i=$((i + 1)); done";

norvex::SetupCommand OutputCommand(const std::string& lines, int interval_ms) {
  if (interval_ms == 0) return norvex::ShCommand({"-c", kBurstScript, "norvex-setup", lines});
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", interval_ms / 1000.0);
  return norvex::ShCommand({"-c", kSparseScript, "norvex-setup", lines, seconds});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <port> <token> <lines> <interval ms>\n", argv[0]);
    return 2;
  }
  const int port = std::stoi(argv[1]);
  const std::string token = argv[2];
  const std::string lines = argv[3];
  const int interval_ms = std::stoi(argv[4]);
  norvex::SetupContext setup(false);
  norvex::WizardSession wizard;
  try {
    norvex::ServerStop stop;
    norvex::RunHttpServer(
        "127.0.0.1", port, token,
        [&](norvex::SessionStart start) {
          norvex::WsCodec codec(start.fd, std::move(start.request_head),
                                std::move(start.leftover), start.websocket);
          const norvex::SessionContext ctx{setup, wizard, start.peer_is_loopback, {}, {}};
          codec.ReadMessage();
          // Inside a run, as a step's lines are: each is kept in the history too.
          norvex::OutputHistoryRun run(wizard.History(), "packages");
          norvex::OutputSink output(codec, wizard.History());
          norvex::web::Run(OutputCommand(lines, interval_ms), output, ctx, {});
          codec.SendText("{\"type\":\"done\"}");
          codec.Close();
          start.stop.Request();
        },
        stop);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_live_forwarding: %s\n", error.what());
    return 1;
  }
  // The server's own CPU time, without the command's: how much of it the kernel took.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("cpu user %ld.%06ld system %ld.%06ld\n", static_cast<long>(usage.ru_utime.tv_sec),
              static_cast<long>(usage.ru_utime.tv_usec), static_cast<long>(usage.ru_stime.tv_sec),
              static_cast<long>(usage.ru_stime.tv_usec));
  return 0;
}
