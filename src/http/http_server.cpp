#include "http/http_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "http/connection.h"
#include "http/http_response.h"
#include "http/server_stop.h"
#include "http/worker_pool.h"

namespace norvex {
namespace {

constexpr std::size_t kInitialRecordCapacity = 64;

// Session events are small writes that must leave at once instead of waiting for the
// peer's delayed acknowledgement of the previous one. A failure only costs latency.
void DisableNagle(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

enum class RecordKind { Served, Evicted, Refusal };

struct ConnectionRecord {
  std::uint64_t id;
  std::shared_ptr<ConnectionStatus> status;
  RecordKind kind = RecordKind::Served;
};

struct AddrInfoList {
  addrinfo* head = nullptr;
  ~AddrInfoList() {
    if (head) ::freeaddrinfo(head);
  }
};

// A bound, listening socket for one resolved address, or an invalid one.
UniqueFd ListenOn(const addrinfo& address, int backlog) {
  UniqueFd fd(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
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

HostRule HostRuleFor(int listener) {
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
    return HostRule::LoopbackNames;  // the stricter rule when in doubt
  }
  return IsLoopbackPeer(bound) ? HostRule::LoopbackNames : HostRule::Any;
}

// Waits until a connection may be waiting or the stop was requested.
// Also returns when the failure report has a new count, or one that is due.
void WaitForAcceptOrStop(int listener, const ServerStop& stop, const FailureReport& failures) {
  pollfd entries[3] = {
      {listener, POLLIN, 0}, {stop.WakeFd(), POLLIN, 0}, {failures.WakeFd(), POLLIN, 0}};
  while (::poll(entries, 3, failures.MsUntilDue()) < 0 && errno == EINTR) {
  }
}

class ConnectionTable {
 public:
  ConnectionTable(ConnectionRegistry& registry, const HttpServerLimits& limits,
                  FailureReport& failures)
      : registry_(registry),
        limits_(limits),
        failures_(failures),
        workers_(limits.max_idle_workers, std::chrono::milliseconds(limits.idle_worker_linger_ms)) {
    records_.reserve(kInitialRecordCapacity);
  }

  void ReapFinished() {
    std::erase_if(records_,
                  [](const ConnectionRecord& record) { return record.status->done.load(); });
  }

  // Whether one more connection can be served, after closing one if every slot is taken:
  // one that was answered and only waits for its peer to finish, else the oldest one that
  // has not had a token-checked request.
  bool MakeRoom() {
    const auto max_connections = static_cast<std::size_t>(limits_.max_connections);
    if (Count(RecordKind::Served) < max_connections) return true;
    // Closed connections end at once, but until they have, they still hold a thread.
    if (Count(RecordKind::Evicted) >= max_connections) return false;
    return Evict([](const ConnectionStatus& status) { return status.draining.load(); }) ||
           Evict([](const ConnectionStatus& status) { return !status.token_checked.load(); });
  }

  void Serve(UniqueFd connection, bool peer_is_loopback, HostRule host_rule,
             const std::string& token, const SessionHandler& handler, ServerStop& stop,
             const LogProvider& log) {
    auto status = std::make_shared<ConnectionStatus>();
    std::uint64_t id = next_id_++;
    bool registered = false;
    try {
      registry_.Insert(id, connection.Get());
      registered = true;
      int fd = connection.Release();
      records_.reserve(records_.size() + 1);  // so that recording the started job cannot throw
      Connection work{id, fd, token, handler, peer_is_loopback, host_rule, status, registry_, stop,
                      limits_, log, failures_};
      workers_.Run([work = std::move(work)]() mutable { HandleConnection(std::move(work)); });
      records_.push_back({id, std::move(status), RecordKind::Served});
    } catch (const std::exception& error) {
      if (registered) registry_.RemoveAndClose(id);  // otherwise the guard closes it
      failures_.Add(ConnectionFailure::Failed, std::string("HTTP request failed: ") + error.what());
    }
  }

  void Refuse(UniqueFd connection) {
    if (Count(RecordKind::Refusal) >= static_cast<std::size_t>(limits_.max_refusals)) return;
    auto status = std::make_shared<ConnectionStatus>();
    try {
      records_.reserve(records_.size() + 1);
      workers_.Run([fd = connection.Get(), status, &limits = limits_, &failures = failures_] {
        RefuseConnection(fd, status, limits, failures);
      });
      connection.Release();
      records_.push_back({next_id_++, std::move(status), RecordKind::Refusal});
    } catch (const std::exception& error) {
      failures_.Add(ConnectionFailure::Refused,
                    std::string("Failed to send HTTP 503 response: ") + error.what());
    }
  }

  void JoinAll() {
    registry_.ShutdownAllForReading();
    workers_.JoinAll();
    records_.clear();
  }

 private:
  // Closes the oldest live connection whose status passes `pick`.
  template <typename Pick>
  bool Evict(Pick pick) {
    for (ConnectionRecord& record : records_) {
      if (record.kind != RecordKind::Served || record.status->done.load() || !pick(*record.status)) {
        continue;
      }
      record.kind = RecordKind::Evicted;
      registry_.ShutdownBoth(record.id);
      return true;
    }
    return false;
  }

  std::size_t Count(RecordKind kind) const {
    std::size_t count = 0;
    for (const ConnectionRecord& record : records_) {
      if (record.kind == kind && !record.status->done.load()) ++count;
    }
    return count;
  }

  ConnectionRegistry& registry_;
  const HttpServerLimits& limits_;
  FailureReport& failures_;
  std::vector<ConnectionRecord> records_;
  std::uint64_t next_id_ = 1;
  WorkerPool workers_;  // last, so that its threads are joined before the records go
};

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

void RunHttpServer(const std::string& host, int port, const std::string& token,
                   SessionHandler handler, ServerStop& stop, const HttpServerLimits& limits,
                   LogProvider log) {
  stop.Clear();
  UniqueFd listener = BindListeners(host, port, limits.listen_backlog);
  const HostRule host_rule = HostRuleFor(listener.Get());
  std::cout << ListeningLine(host, port) << "\n" << std::flush;

  // Outlives the table, whose workers report to it; what it still counts is written last.
  FailureReport failures(std::chrono::milliseconds(limits.failure_report_interval_ms));
  ConnectionRegistry registry;
  ConnectionTable table(registry, limits, failures);
  while (!stop.Requested()) {
    WaitForAcceptOrStop(listener.Get(), stop, failures);
    failures.WriteDue();
    if (stop.Requested()) break;
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    UniqueFd connection(::accept4(listener.Get(), reinterpret_cast<sockaddr*>(&peer),
                                  &peer_size, SOCK_CLOEXEC));
    if (!connection.Valid()) continue;
    if (stop.Requested()) break;
    DisableNagle(connection.Get());
    table.ReapFinished();
    if (!table.MakeRoom()) {
      table.Refuse(std::move(connection));
      continue;
    }
    table.Serve(std::move(connection), IsLoopbackPeer(peer), host_rule, token, handler, stop, log);
  }
  listener.Reset();
  table.JoinAll();
  stop.Clear();
}

}  // namespace norvex
