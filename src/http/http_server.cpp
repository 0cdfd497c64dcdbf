#include "http/http_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "http/connection.h"
#include "http/http_response.h"

namespace norvex {
namespace {

constexpr std::size_t kInitialRecordCapacity = 64;

// Session events are small writes that must leave at once instead of waiting for the
// peer's delayed acknowledgement of the previous one. A failure only costs latency.
void DisableNagle(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

std::atomic<bool> stop_requested{false};
std::mutex listener_mutex;
int listening_fd = -1;

struct ConnectionRecord {
  std::shared_ptr<std::atomic<bool>> done;
  std::thread worker;
};

struct AddrInfoList {
  addrinfo* head = nullptr;
  ~AddrInfoList() {
    if (head) ::freeaddrinfo(head);
  }
};

void PublishListener(int fd) {
  std::lock_guard lock(listener_mutex);
  listening_fd = fd;
}

// A bound, listening socket for one resolved address, or an invalid one.
UniqueFd ListenOn(const addrinfo& address, int backlog) {
  UniqueFd fd(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC,
                       address.ai_protocol));
  if (!fd.Valid()) return {};
  int one = 1;
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (address.ai_family == AF_INET6 &&
      ::setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0) {
    return {};
  }
  if (::bind(fd.Get(), address.ai_addr, address.ai_addrlen) != 0) return {};
  if (::listen(fd.Get(), backlog) != 0) return {};
  return fd;
}

void ReapFinished(std::vector<ConnectionRecord>& records) {
  std::erase_if(records, [](ConnectionRecord& record) {
    if (!record.done->load()) return false;
    record.worker.join();
    return true;
  });
}

void RefuseBusy(int fd) {
  try {
    WriteAllWithDeadline(fd, kServiceUnavailableResponse, k503WriteTimeoutMs);
  } catch (const std::exception& error) {
    std::string line = std::string("Failed to send HTTP 503 response: ") + error.what() + "\n";
    std::fputs(line.c_str(), stderr);
  }
}

void StartWorker(UniqueFd connection, bool peer_is_loopback, const std::string& token,
                 const SessionHandler& handler, ConnectionRegistry& registry,
                 std::vector<ConnectionRecord>& records) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  int fd = connection.Release();
  try {
    registry.Insert(fd);
    std::thread worker(HandleConnection,
                       Connection{fd, token, handler, peer_is_loopback, done, registry});
    records.push_back({std::move(done), std::move(worker)});
  } catch (const std::exception& error) {
    registry.RemoveAndClose(fd);
    std::string line = std::string("HTTP request failed: ") + error.what() + "\n";
    std::fputs(line.c_str(), stderr);
  }
}

void ShutDown(UniqueFd& listener, ConnectionRegistry& registry,
              std::vector<ConnectionRecord>& records) {
  {
    std::lock_guard lock(listener_mutex);
    listening_fd = -1;
    listener.Reset();
  }
  registry.ShutdownAllForReading();
  for (ConnectionRecord& record : records) record.worker.join();
  stop_requested = false;
}

}  // namespace

UniqueFd BindListeners(const std::string& host, int port, int backlog) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | (host.empty() ? AI_PASSIVE : 0);
  std::string service = std::to_string(port);
  AddrInfoList found;
  int error = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints,
                            &found.head);
  if (error != 0) throw std::runtime_error(std::string("getaddrinfo: ") + ::gai_strerror(error));

  std::vector<UniqueFd> sockets;
  for (addrinfo* address = found.head; address; address = address->ai_next) {
    UniqueFd fd = ListenOn(*address, backlog);
    if (fd.Valid()) sockets.push_back(std::move(fd));
  }
  if (sockets.empty()) {
    throw std::runtime_error("could not bind to any address for " +
                             (host.empty() ? std::string("*") : host) + ":" + service);
  }
  return std::move(sockets.front());
}

std::string ListeningLine(const std::string& host, int port) {
  std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
  return "norvex-setup listening on http://" + shown + ":" + std::to_string(port) + "/";
}

bool IsLoopbackPeer(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    const unsigned char* bytes = v6.sin6_addr.s6_addr;
    static constexpr unsigned char kZeros[15] = {};
    if (std::memcmp(bytes, kZeros, 15) == 0 && bytes[15] == 1) return true;
    static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(bytes, kMappedPrefix, 12) == 0 && bytes[12] == 127;
  }
  return false;
}

void RequestHttpServerStop() {
  stop_requested = true;
  std::lock_guard lock(listener_mutex);
  if (listening_fd >= 0) ::shutdown(listening_fd, SHUT_RDWR);
}

bool HttpServerStopRequested() { return stop_requested.load(); }

void RunHttpServer(const std::string& host, int port, const std::string& token,
                   SessionHandler handler) {
  stop_requested = false;
  UniqueFd listener = BindListeners(host, port, kListenBacklog);
  PublishListener(listener.Get());
  std::cout << ListeningLine(host, port) << "\n" << std::flush;

  ConnectionRegistry registry;
  std::vector<ConnectionRecord> records;
  records.reserve(kInitialRecordCapacity);
  while (!stop_requested) {
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    UniqueFd connection(::accept4(listener.Get(), reinterpret_cast<sockaddr*>(&peer),
                                  &peer_size, SOCK_CLOEXEC));
    if (!connection.Valid()) continue;
    if (stop_requested) break;
    DisableNagle(connection.Get());
    ReapFinished(records);
    if (records.size() >= static_cast<std::size_t>(kMaxConnections)) {
      RefuseBusy(connection.Get());
      continue;
    }
    StartWorker(std::move(connection), IsLoopbackPeer(peer), token, handler, registry, records);
  }
  ShutDown(listener, registry, records);
}

}  // namespace norvex
