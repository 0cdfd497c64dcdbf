/*
 * Runs the server end of one WebSocket connection on a given descriptor. Construction hands the
 * assembler any bytes that arrived behind the request head and answers the upgrade; after that
 * ReadMessage takes events from the assembler and turns to the socket only when it needs more
 * bytes. Outgoing frames, data and control alike, pass through one queue, so text queued earlier
 * leaves first and in the same write. After a failed frame write, further sends do nothing.
 */
#include "http/ws_codec.h"

#include <sys/socket.h>

#include <stdexcept>

#include "http/ws_handshake.h"

namespace norvex {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kFrameLabel = "read websocket frame";
constexpr std::string_view kWriteLabel = "write to peer";

Deadline After(Clock::time_point start, int ms) {
  if (ms <= 0) return std::nullopt;
  return start + std::chrono::milliseconds(ms);
}

std::string ClosePayload(std::uint16_t code, std::string_view reason) {
  // A reason given without a code is dropped, as a close payload has to start with the code.
  if (code == 0) return {};
  std::string payload;
  // High byte first: 1001 is 0x03E9 and becomes the bytes 03 E9.
  payload.push_back(static_cast<char>(code >> 8));
  payload.push_back(static_cast<char>(code & 0xff));
  payload.append(reason);
  return payload;
}

}  // namespace

WsCodec::WsCodec(int fd, std::string request_head, std::string leftover,
                 const WsSettings& settings, const ServerStop* stop)
    : stream_(fd, "WebSocket"),
      settings_(settings),
      stop_(stop),
      assembler_(settings.limits),
      last_heard_(Clock::now()) {
  // A client may send frames right behind its request; they were read with the head and will not
  // come from the socket again.
  assembler_.Feed(leftover);
  Handshake(request_head);
}

void WsCodec::Handshake(std::string_view head) {
  UpgradeAnswer answer = AnswerUpgrade(head);
  stream_.WriteAll(answer.response, DeadlineAfter(settings_.handshake_timeout_ms), kWriteLabel);
  if (answer.failure) throw std::runtime_error(*answer.failure);
}

std::optional<std::string> WsCodec::ReadMessage() {
  // Fixed once per call, so pings, pongs and partial frames do not extend the time limit.
  Deadline read_deadline = DeadlineAfter(settings_.read_timeout_ms);
  for (;;) {
    if (stop_ && stop_->Requested()) {
      GoAway();
      return std::nullopt;
    }
    WsEvent event = assembler_.Next();
    switch (event.kind) {
      case WsEvent::Kind::Message:
        return std::move(event.payload);
      case WsEvent::Kind::Ping:
        SendFrame(kWsPong, event.payload);
        break;
      case WsEvent::Kind::Pong:
        pong_deadline_.reset();
        break;
      case WsEvent::Kind::Close:
        Close(event.close_code);
        return std::nullopt;
      case WsEvent::Kind::Violation:
        // FailWith does not return, so control cannot fall into the next case.
        FailWith(event.close_code, event.failure);
      case WsEvent::Kind::NeedMore:
        try {
          ReceiveMore(read_deadline);
        } catch (const std::runtime_error&) {
          // During a stop the error is dropped and the loop goes back to the check at its top,
          // which sends the going-away close.
          if (!stop_ || !stop_->Requested()) throw;
          // The server shut our reading side to end the session: say why.
        }
        break;
    }
  }
}

void WsCodec::ReceiveMore(Deadline read_deadline) {
  for (;;) {
    // An open ping replaces the next ping time with its pong deadline. With both settings at 20000
    // ms, a peer silent from 0 s is pinged at 20 s and given up at about 40 s.
    Deadline ping_at = pong_deadline_ ? pong_deadline_
                                      : After(last_heard_, settings_.ping_interval_ms);
    if (WaitUntilReadable(stream_.Fd(), EarlierOf(read_deadline, ping_at), kFrameLabel)) {
      std::string bytes;
      stream_.ReadSome(bytes, read_deadline, kFrameLabel, kReadChunkSize);
      last_heard_ = Clock::now();
      assembler_.Feed(bytes);
      return;
    }
    if (HasPassed(read_deadline)) {
      throw std::runtime_error("HTTP: timeout while waiting to " + std::string(kFrameLabel));
    }
    if (pong_deadline_) throw std::runtime_error("WebSocket: no answer to ping");
    SendFrame(kWsPing, {});
    // Without a time-out of its own, a pong is waited for as long as the ping interval:
    // an unanswered ping must end the wait, never start the next ping at once.
    const int pong_ms = settings_.pong_timeout_ms > 0 ? settings_.pong_timeout_ms
                                                      : settings_.ping_interval_ms;
    pong_deadline_ = After(Clock::now(), pong_ms);
  }
}

void WsCodec::FailWith(std::uint16_t code, const std::string& failure) {
  try {
    Close(code);
  } catch (const std::exception&) {
    // The peer is gone as well; the violation is what counts.
  }
  throw std::runtime_error(failure);
}

void WsCodec::QueueText(std::string_view message) {
  if (send_failed_) return;
  queued_.append(EncodeWsFrame(kWsText, message));
}

void WsCodec::SendText(std::string_view message) { SendFrame(kWsText, message); }

void WsCodec::Flush() {
  if (send_failed_ || queued_.empty()) return;
  WriteQueued();
}

void WsCodec::GoAway() {
  // Only queued here, so that the text and the close frame leave in one write.
  if (going_away_text_ && !close_sent_) QueueText(going_away_text_());
  Close(kWsCloseGoingAway, kWsGoingAwayReason);
}

void WsCodec::Close(std::uint16_t code, std::string_view reason) {
  if (close_sent_) return;
  // Set before sending, so a close whose write throws is not tried a second time.
  close_sent_ = true;
  SendFrame(kWsClose, ClosePayload(code, reason));
}

void WsCodec::SendFrame(std::uint8_t opcode, std::string_view payload) {
  if (send_failed_) return;
  queued_.append(EncodeWsFrame(opcode, payload));
  WriteQueued();
}

void WsCodec::WriteQueued() {
  std::string bytes;
  // The queue is emptied before the write, so bytes of a failed write are not sent again.
  bytes.swap(queued_);
  try {
    stream_.WriteAll(bytes, DeadlineAfter(settings_.write_timeout_ms), kWriteLabel);
  } catch (...) {
    send_failed_ = true;
    ::shutdown(stream_.Fd(), SHUT_RDWR);
    throw;
  }
}

}  // namespace norvex
