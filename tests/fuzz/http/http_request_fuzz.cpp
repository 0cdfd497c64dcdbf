// One HTTP request from the network: ReadHttpRequest over a socket, then the decision
// HandleConnection makes from it (headers, upgrade, token, Origin, asset lookup).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_socket_pair.h"
#include "http/connection.h"
#include "http/request_access.h"
#include "http/http_request.h"
#include "http/ws_handshake.h"

namespace {

using norvex::fuzz::Require;

// Small limits, so short inputs reach the limit checks too.
constexpr std::size_t kFuzzHeadLimit = 1024;
constexpr std::size_t kFuzzBodyLimit = 2048;
constexpr int kFuzzRequestTimeoutMs = 1000;
constexpr std::string_view kToken = "FuzzTok3n0123456789abcdefghijklm";

void CheckHeaderValue(const norvex::HttpRequest& request, std::string_view name) {
  auto value = norvex::FindHeader(request, name);
  if (!value) return;
  // A view into the head, trimmed of blanks and tabs.
  const char* head_begin = request.head.data();
  Require(value->data() >= head_begin &&
          value->data() + value->size() <= head_begin + request.head.size());
  if (!value->empty()) {
    for (char edge : {value->front(), value->back()}) Require(edge != ' ' && edge != '\t');
  }
  Require(value->find("\r\n") == std::string_view::npos);
}

// text without the carriage returns that stand before a line feed.
std::string WithoutCrBeforeLf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

bool EveryLfFollowsACr(std::string_view text) {
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  norvex::fuzz::SocketPair pair;
  pair.SendAndFinish(input);

  norvex::HttpRequest request;
  try {
    request = norvex::ReadHttpRequest(pair.server.Get(), kFuzzRequestTimeoutMs, kFuzzHeadLimit,
                                      kFuzzBodyLimit);
  } catch (const std::runtime_error& error) {
    Require(std::string_view(error.what()).starts_with("HTTP: "));
    return 0;
  }

  // Nothing lost, nothing invented: head, body and rest are the start of the input in
  // order (what the reader has not received yet stays in the socket); the head only gained
  // a carriage return before each bare line feed.
  std::optional<std::size_t> head_end = norvex::FindHeadEnd(input);
  Require(head_end.has_value());
  Require(WithoutCrBeforeLf(input.substr(0, *head_end)) == WithoutCrBeforeLf(request.head));
  Require(EveryLfFollowsACr(request.head));
  Require(input.substr(*head_end).starts_with(request.body + request.rest));
  Require(request.head.ends_with("\r\n\r\n"));
  Require(request.head.find("\r\n\r\n") == request.head.size() - 4);
  Require(request.body.size() <= kFuzzBodyLimit);
  Require(request.body.size() == norvex::ParseBodyLength(request, kFuzzBodyLimit));
  Require(request.method.find(' ') == std::string::npos);
  Require(request.version.find(' ') == std::string::npos);

  for (std::string_view name : {"Host", "Origin", "Upgrade", "Connection", "Content-Length",
                                "Sec-WebSocket-Key", "Sec-WebSocket-Version"}) {
    CheckHeaderValue(request, name);
  }

  bool upgrade = norvex::IsWebSocketUpgrade(request);
  Require(!upgrade || request.method == "GET");
  norvex::RequestPlan plan = norvex::PlanResponse(request, kToken);
  if (std::holds_alternative<norvex::HandOverToSession>(plan)) {
    Require(upgrade);
    Require(request.target.starts_with("/ws?") || request.target == "/ws");
  } else if (std::holds_alternative<norvex::ServeLog>(plan)) {
    // The log goes only to a request for /log that carries the token.
    Require(!upgrade && request.target.starts_with("/log?"));
    Require(norvex::QueryCarriesToken(std::string_view(request.target).substr(5), kToken));
  } else {
    const auto& response = std::get<norvex::PlannedResponse>(plan);
    Require(response.status_line.starts_with("HTTP/1.1 "));
  }
  return 0;
}
