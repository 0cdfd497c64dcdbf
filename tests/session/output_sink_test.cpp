// The output path of a step's lines: redacted, kept in the history, then sent; kept also
// when the browser has gone, and neither kept nor sent as a line when it has no event.

#include "session/output_sink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/ws_codec.h"
#include "session/output_history.h"
#include "session/session_support.h"
#include "session/ws_peer.h"

namespace norvex {
namespace {

using testing::AllFrames;
using testing::CodecOnSocketPair;
using testing::OutputFrame;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Reads only the first step of the snapshot, which is enough because each test here begins a
// single run. The empty check matters because front() on an empty vector is undefined.
std::vector<std::string> KeptLines(const OutputHistory& history) {
  const OutputHistory::Snapshot snapshot = history.Take();
  return snapshot.steps.empty() ? std::vector<std::string>{} : snapshot.steps.front().lines;
}

TEST(OutputSink, KeepsEachRedactedLineThenSendsIt) {
  OutputHistory history;
  history.BeginRun("catalog");
  CodecOnSocketPair pair;
  OutputSink sink(pair.codec(), history);
  sink.Send("login s3cret", {"s3cret"});
  sink.Queue("queued s3cret", {"s3cret"});
  sink.Queue("queued two", {});
  // Checked before Flush, so the two queued lines must already be kept, and kept in redacted form,
  // when Queue returns.
  EXPECT_THAT(KeptLines(history), ElementsAre("login [redacted]", "queued [redacted]", "queued two"));
  sink.Flush();
  EXPECT_THAT(AllFrames(pair), ElementsAre(OutputFrame("login [redacted]"),
                                           OutputFrame("queued [redacted]"),
                                           OutputFrame("queued two")));
}

TEST(OutputSink, KeepsTheLinesOfABrowserThatHasGone) {
  OutputHistory history;
  history.BeginRun("packages");
  CodecOnSocketPair pair;
  // The peer is closed before the sink exists, so even the first Send meets a dead connection.
  pair.ClosePeer();
  OutputSink sink(pair.codec(), history);
  EXPECT_NO_THROW(sink.Send("unpacking", {}));
  EXPECT_NO_THROW(sink.Queue("setting up", {}));
  EXPECT_NO_THROW(sink.Flush());
  // Proves that a send was really tried and failed; otherwise the kept lines would say nothing
  // about a lost browser.
  EXPECT_TRUE(pair.codec().SendFailed());
  EXPECT_THAT(KeptLines(history), ElementsAre("unpacking", "setting up"));
}

TEST(OutputSink, ALineWithoutAnEventIsNotKept) {
  OutputHistory history;
  history.BeginRun("proxy");
  CodecOnSocketPair pair;
  // The byte 0xff never occurs in valid UTF-8, so no output event can be rendered from this line.
  // The browser gets the empty object in its place.
  OutputSink(pair.codec(), history).Send("bad \xff byte", {});
  EXPECT_THAT(KeptLines(history), IsEmpty());
  EXPECT_THAT(AllFrames(pair), ElementsAre("{}"));
}

}  // namespace
}  // namespace norvex
