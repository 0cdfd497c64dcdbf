#pragma once
// A connected socket read and written with deadlines: the one place that calls recv and
// send for the request reader, the response writer, the busy reply and the WebSocket codec.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/read_chunk.h"
#include "http/socket_io.h"

namespace norvex {

class SocketStream {
 public:
  // fd is not owned. `protocol` ("HTTP" or "WebSocket") begins the failure texts.
  SocketStream(int fd, std::string_view protocol) : fd_(fd), protocol_(protocol) {}

  int Fd() const { return fd_; }

  // Appends at least one and at most `most` received bytes to buffer. Throws
  // "<protocol>: connection closed by peer", "<protocol>: recv failed", or the wait
  // errors of WaitForSocket with `label`.
  void ReadSome(std::string& buffer, Deadline deadline, std::string_view label,
                std::size_t most = kReadChunkSize);

  // Sends every byte before the deadline. A peer that keeps the socket barely writable
  // cannot stretch the write past it: the deadline is checked before every wait too.
  // Throws "<protocol>: send failed" or the wait errors of WaitForSocket with `label`.
  void WriteAll(std::string_view bytes, Deadline deadline, std::string_view label);

  // Ends the sending side, then reads and drops whatever arrives until the peer ends its
  // side or `drain_ms` pass, so the last bytes sent reach the peer instead of being lost
  // to a reset caused by unread input. Never throws.
  void FinishAndDrain(int drain_ms);

 private:
  [[noreturn]] void Fail(std::string_view what) const;

  int fd_;
  std::string_view protocol_;
};

}  // namespace norvex
