/*
 * Starts http_echo_server as a child process on a free port and gives the tests blocking socket
 * helpers to talk to it. The constructor spawns the server and waits for its first line on
 * standard output, while a thread gathers standard error into a log guarded by log_mutex_. Tests
 * then connect, send raw bytes or masked WebSocket frames, and read the replies. Most helpers
 * report trouble as a non-fatal test failure and return what they have, so callers carry on after
 * it.
 */
#include <cstring>
#include "http/echo_server_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <random>

extern char** environ;

namespace norvex::testing {
namespace {

// Shared by all EchoServer objects, while each has its own mutex. Waiters on one
// condition_variable must hold the same mutex, so threads may not wait on two servers at once. A
// wake-up from another server only makes the condition be checked again.
std::condition_variable log_changed;

// Takes numeric addresses only, so no name lookup takes place. On failure it records a test
// failure and returns a zeroed address with size 0.
sockaddr_storage Resolve(const std::string& host, int port, socklen_t& size) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
    ADD_FAILURE() << "cannot resolve " << host;
    size = 0;
    return {};
  }
  sockaddr_storage address{};
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  size = found->ai_addrlen;
  freeaddrinfo(found);
  return address;
}

// Makes a recv that gets nothing end with EAGAIN after kPatience, so a silent server fails a test
// instead of hanging it.
void SetReceiveTimeout(int fd) {
  timeval patience{kPatience.count(), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
}

}  // namespace

int FreePort(const std::string& host) {
  socklen_t size = 0;
  // Port 0 lets the kernel choose, and getsockname tells which port it took. The socket closes on
  // return, leaving the port free for the server. A failed bind returns 0.
  sockaddr_storage address = Resolve(host, 0, size);
  UniqueFd fd(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), size) != 0) return 0;
  getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &size);
  return address.ss_family == AF_INET6
             ? ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port)
             : ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
}

EchoServer::EchoServer(std::string host, ServerSettings settings)
    : host_(std::move(host)), settings_(std::move(settings)) {
  // Every failure line written, as the tests read them one by one; a test's own setting
  // comes later and holds.
  settings_.insert(settings_.begin(), "failure_report_interval_ms=0");
  // Another process may take the free port before the server binds it: try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (Start(FreePort(host_))) return;
  }
  // Start clears the log for each server it spawns, so this shows the output of the last one.
  ADD_FAILURE() << "http_echo_server did not start: " << Log();
}

// Returns true once the server has printed a first line, which is taken as the sign that it is up.
// If standard output ends before that, the child is reaped and the caller may try another port.
bool EchoServer::Start(int port) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return false;
  // Owning all four ends from here on closes them on every early return.
  UniqueFd out_read(out[0]), out_write(out[1]), err_read(err[0]), err_write(err[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 stay open across exec, while the O_CLOEXEC originals close, so the
  // server gets only descriptors 0, 1 and 2 from these pipes.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::string port_text = std::to_string(port);
  // Holds pointers into host_, port_text and the settings, which must stay unchanged until
  // posix_spawn returns.
  std::vector<const char*> argv{HTTP_ECHO_SERVER, host_.c_str(), port_text.c_str(), kTestToken};
  for (const std::string& setting : settings_) argv.push_back(setting.c_str());
  argv.push_back(nullptr);
  int spawned = posix_spawn(&pid_, HTTP_ECHO_SERVER, &actions, nullptr,
                            const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  // With the parent's write ends still open, neither the read below nor CollectStderr would see
  // the end of output when the server exits.
  out_write.Reset();
  err_write.Reset();
  stdout_ = std::move(out_read);
  stderr_ = std::move(err_read);
  exited_ = false;
  {
    std::lock_guard lock(log_mutex_);
    log_.clear();
  }
  // Started before waiting for the first line, so a server that writes much to standard error
  // cannot block on a full pipe.
  stderr_reader_ = std::thread(&EchoServer::CollectStderr, this);

  std::string line;
  char c;
  while (read(stdout_.Get(), &c, 1) == 1 && c != '\n') line.push_back(c);
  if (!line.empty()) {
    startup_line_ = line;
    port_ = port;
    return true;
  }
  WaitForExit();
  // Needed before another attempt: assigning a new thread over a joinable one ends the program.
  stderr_reader_.join();
  return false;
}

void EchoServer::CollectStderr() {
  char chunk[4096];
  for (;;) {
    // Read without the lock, so Log and WaitForLogLine are not held up while the server is silent.
    ssize_t got = read(stderr_.Get(), chunk, sizeof chunk);
    if (got <= 0) break;
    std::lock_guard lock(log_mutex_);
    log_.append(chunk, static_cast<std::size_t>(got));
    log_changed.notify_all();
  }
}

EchoServer::~EchoServer() {
  // kill with pid -1 would signal every process it may reach, and a reaped pid may already belong
  // to another process, hence both checks. The kill also closes the server's standard error, which
  // lets the reader thread end and be joined.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (stderr_reader_.joinable()) stderr_reader_.join();
}

std::string EchoServer::Log() {
  std::lock_guard lock(log_mutex_);
  return log_;
}

bool EchoServer::WaitForLogLine(const std::string& line) {
  std::unique_lock lock(log_mutex_);
  return log_changed.wait_for(lock, kPatience, [&] {
    // The line breaks on both sides rule out partial matches: in "a\nbc\n" the line "bc" is found
    // but "c" is not. The first line has no break before it, so it is tested with starts_with.
    return log_.starts_with(line + "\n") || log_.find("\n" + line + "\n") != std::string::npos;
  });
}

// Polls every 10 ms. Death by a signal is returned as 128 plus its number, so SIGKILL gives 137.
// The status can be collected only once; a later call runs out kPatience and returns -1.
int EchoServer::WaitForExit() {
  auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

UniqueFd ConnectTo(const std::string& host, int port, int receive_buffer) {
  socklen_t size = 0;
  sockaddr_storage address = Resolve(host, port, size);
  UniqueFd fd(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (receive_buffer > 0) {
    setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), size) != 0) {
    // Closing the socket may change errno, so the error from connect is kept for the caller, who
    // gets an empty descriptor.
    int saved = errno;
    fd.Reset();
    errno = saved;
    return fd;
  }
  SetReceiveTimeout(fd.Get());
  return fd;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the whole
    // test program.
    ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;  // the server may have closed on purpose
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::string ReadUntilClosed(int fd) {
  std::string received;
  char chunk[4096];
  for (;;) {
    ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got > 0) {
      received.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // The receive timeout passed without a close, which fails the test; other errors, such as a
    // reset, count as closed.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ADD_FAILURE() << "the server kept the connection open";
    }
    return received;
  }
}

std::string ReadHead(int fd) {
  std::string head;
  char c;
  while (!head.ends_with("\r\n\r\n")) {
    // Reads one byte at a time so that anything after the head, such as a first WebSocket frame,
    // stays in the socket for the next read.
    if (recv(fd, &c, 1, 0) != 1) {
      ADD_FAILURE() << "connection ended inside a response head: " << head;
      break;
    }
    head.push_back(c);
  }
  return head;
}

std::string ReadExactly(int fd, std::size_t count) {
  std::string data(count, '\0');
  std::size_t have = 0;
  while (have < count) {
    ssize_t got = recv(fd, data.data() + have, count - have, 0);
    if (got <= 0) {
      ADD_FAILURE() << "connection ended after " << have << " of " << count << " bytes";
      // Cuts off the zero bytes that were never received, so the result holds only real data.
      data.resize(have);
      break;
    }
    have += static_cast<std::size_t>(got);
  }
  return data;
}

// Host and Origin are built from the same text and so agree. The token and version go in as given,
// which lets a test send ones the server should refuse.
std::string UpgradeRequest(int port, std::string_view token, std::string_view version) {
  std::string host = "127.0.0.1:" + std::to_string(port);
  return "GET /ws?token=" + std::string(token) + " HTTP/1.1\r\nHost: " + host +
         "\r\nOrigin: http://" + host +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: " +
         std::string(version) + "\r\n\r\n";
}

UniqueFd OpenWebSocket(const EchoServer& server) {
  UniqueFd fd = ConnectTo(server.host(), server.port());
  EXPECT_TRUE(fd.Valid());
  SendAll(fd.Get(), UpgradeRequest(server.port(), kTestToken));
  EXPECT_TRUE(ReadHead(fd.Get()).starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
  return fd;
}

std::string ClientFrame(std::uint8_t opcode, bool fin, std::string_view payload) {
  // The fixed seed gives the same masks in each run. The generator is shared without a lock, so
  // call this from one thread at a time.
  static std::mt19937 random_bytes(12345);
  std::string frame;
  // The top bit marks the last fragment: a final frame with opcode 1 starts with 0x81.
  frame.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
  std::size_t n = payload.size();
  // The second byte carries the mask bit and the length, or 126 or 127 when 2 or 8 length bytes
  // follow, highest first. A payload of 5 gives 0x85; one of 300 gives 0xfe, 0x01, 0x2c.
  if (n < 126) {
    frame.push_back(static_cast<char>(0x80 | n));
  } else if (n <= 0xffff) {
    frame.push_back(static_cast<char>(0x80 | 126));
    for (int shift = 8; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(n >> shift));
  } else {
    frame.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(n >> shift));
  }
  char mask[4];
  for (char& m : mask) m = static_cast<char>(random_bytes());
  frame.append(mask, 4);
  for (std::size_t i = 0; i < n; ++i) frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
  return frame;
}

int CountEntries(const std::string& proc_dir) {
  int count = 0;
  std::error_code error;
  // The error_code forms do not throw: a directory that cannot be opened counts as 0, and an error
  // on the way ends the count.
  for (auto it = std::filesystem::directory_iterator(proc_dir, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

}  // namespace norvex::testing
