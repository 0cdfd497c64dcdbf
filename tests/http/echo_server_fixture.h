#pragma once
// Runs http_echo_server as a child process and talks to it over real sockets.

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

namespace norvex::testing {

inline constexpr const char* kTestToken = "Tok3nForTestsOnly0123456789abcdE";
// Upper bound for waiting on something that must happen; reaching it fails the test.
inline constexpr std::chrono::seconds kPatience{30};

// Limits and time-outs of the server, each "<name>=<number>" as http_echo_server takes them
// (echo_server_main.cpp); the program's own for every one not given.
using ServerSettings = std::vector<std::string>;

// The server's request and connection time-outs at test scale, for the tests that wait for
// one of them to pass.
inline const ServerSettings kTestScaleTimeouts{
    "request_timeout_ms=1500", "request_first_byte_timeout_ms=400", "close_drain_ms=200",
    "refusal_write_timeout_ms=1000", "idle_worker_linger_ms=100"};

class EchoServer {
 public:
  explicit EchoServer(std::string host = "127.0.0.1", ServerSettings settings = {});
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& startup_line() const { return startup_line_; }

  // Waits until the server's standard error holds `line` (a whole line); false if it
  // does not appear within kPatience.
  bool WaitForLogLine(const std::string& line);
  std::string Log();
  // Waits for the process to exit; its exit status, or -1 if it is still running.
  int WaitForExit();

 private:
  bool Start(int port);
  void CollectStderr();

  std::string host_;
  ServerSettings settings_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string startup_line_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  std::thread stderr_reader_;
  std::mutex log_mutex_;
  std::string log_;
  bool exited_ = false;
};

// A free TCP port on host, found by binding port 0.
int FreePort(const std::string& host);

// receive_buffer > 0: SO_RCVBUF set before connecting, so that the window the server
// sees is small from the start.
UniqueFd ConnectTo(const std::string& host, int port, int receive_buffer = 0);
void SendAll(int fd, std::string_view bytes);
// Everything the peer sends until it closes the connection (a reset counts as closed).
std::string ReadUntilClosed(int fd);
// Reads up to and including the first "\r\n\r\n".
std::string ReadHead(int fd);
std::string ReadExactly(int fd, std::size_t count);

std::string UpgradeRequest(int port, std::string_view token, std::string_view version = "13");
// Connects and completes a WebSocket handshake; fails the test otherwise.
UniqueFd OpenWebSocket(const EchoServer& server);
// A masked client frame.
std::string ClientFrame(std::uint8_t opcode, bool fin, std::string_view payload);

// Number of open descriptors and of threads of a process.
int CountEntries(const std::string& proc_dir);

}  // namespace norvex::testing
