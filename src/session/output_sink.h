#pragma once
// The output path of a web step's lines. Each line is redacted with the secrets given, then
// kept in the wizard's output history (for the browser that reloads or connects later),
// then sent to this browser as {"type":"output","line":...}. A line that is not valid UTF-8
// has no event: it is neither kept nor sent ("{}" goes instead, as for any event that
// cannot be rendered).

#include <string>
#include <string_view>
#include <vector>

namespace norvex {

class OutputHistory;
class WsCodec;

class OutputSink {
 public:
  OutputSink(WsCodec& codec, OutputHistory& history) : codec_(codec), history_(history) {}

  // Sends the line at once. Once the browser is gone (sending failed on the codec) the line
  // is still kept, and dropped here without an exception.
  void Send(std::string_view line, const std::vector<std::string>& secrets);
  // Queues the line's event on the codec until Flush (or the next event sent), so that the
  // lines of one burst of command output leave in one write.
  void Queue(std::string_view line, const std::vector<std::string>& secrets);
  // Writes the queued events; like Send, silent once the browser is gone.
  void Flush();

  WsCodec& codec() { return codec_; }

 private:
  // The redacted line's event, kept in the history when there is one.
  std::string Record(std::string_view line, const std::vector<std::string>& secrets);

  WsCodec& codec_;
  OutputHistory& history_;
};

}  // namespace norvex
