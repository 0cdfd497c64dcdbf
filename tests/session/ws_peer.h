#pragma once
// A server-side WsCodec on one end of a socketpair, with the browser's end in the test's
// hands: the frames the codec sends are read back here.

#include <memory>
#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "http/ws_codec.h"

namespace norvex::testing {

class CodecOnSocketPair {
 public:
  CodecOnSocketPair();
  ~CodecOnSocketPair();

  WsCodec& codec() { return *codec_; }

  // The payload of the next frame the codec sent; nothing once the codec's end is closed.
  std::optional<std::string> ReadFrame();

  // Ends the codec's side, so that ReadFrame sees the end after the frames already sent.
  void CloseServerSide();
  // The browser goes away.
  void ClosePeer() { peer_.Reset(); }

 private:
  bool ReadExact(char* destination, std::size_t count);

  UniqueFd server_;
  UniqueFd peer_;
  std::unique_ptr<WsCodec> codec_;
};

// Sends everything written to standard error meanwhile to a file, for the object's lifetime.
class CapturedStderr {
 public:
  // Capture into a fresh temporary file, or into the given path (e.g. /dev/full).
  explicit CapturedStderr(const char* path = nullptr);
  ~CapturedStderr();
  std::string Text() const;

 private:
  UniqueFd saved_;
  std::string path_;
  bool temporary_ = false;
};

}  // namespace norvex::testing
