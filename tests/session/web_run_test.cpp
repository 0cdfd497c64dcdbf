// The web command runners with real child processes: announcements, redaction, output
// that is not UTF-8, dry-run notices, and a browser that leaves while a command runs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "exec/exec_test_support.h"
#include "exec/setup_command.h"
#include "exec/announcement.h"
#include "exec/setup_context.h"
#include "http/ws_codec.h"
#include "session/events.h"
#include "session/output_history.h"
#include "session/output_sink.h"
#include "session/protocol.h"
#include "session/session_context.h"
#include "session/session_support.h"
#include "session/ws_peer.h"
#include "session/web_run.h"
#include "session/wizard_session.h"

namespace norvex {
namespace {

using testing::AllFrames;
using testing::CodecOnSocketPair;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// The redaction test's script also spells this word out as a literal, so a change here must be
// made there too, or that output line no longer holds the secret.
constexpr const char* kSecret = "hunter2";

// The line of each output frame, "<not output>" for anything else.
std::vector<std::string> LinesOf(const std::vector<std::string>& frames) {
  std::vector<std::string> lines;
  for (const std::string& frame : frames) {
    // ParseRequest serves here as a plain JSON reader. A frame that does not parse, or is of
    // another type, still adds an entry, so positions in the result match positions in the frames.
    JsonPtr event = ParseRequest(frame);
    lines.push_back(event && RequestText(event.get(), "type") == "output"
                        ? RequestText(event.get(), "line")
                        : "<not output>");
  }
  return lines;
}

class WebRunTest : public ::testing::Test {
 protected:
  SessionContext Context(SetupContext& setup) {
    return SessionContext{setup, wizard_, true, dir_.path() / "marker", dir_.path() / "admin.conf"};
  }

  // A step's output path to codec, through the wizard's history.
  OutputSink& Output(WsCodec& codec) { return sinks_.emplace_back(codec, wizard_.History()); }

  testing::TempDir dir_;
  WizardSession wizard_;
  // Output hands out references to elements of this container. A deque's emplace_back leaves
  // references to earlier elements valid, which a vector's growth would not. The sinks also live
  // longer than a test body's codec, so none may be used after the body ends.
  std::deque<OutputSink> sinks_;
};

TEST_F(WebRunTest, RedactsSecretsInTheAnnouncementAndInEveryOutputLine) {
  SetupContext setup(false);
  CodecOnSocketPair pair;
  // The secret reaches the output by three routes: from standard input through cat, from the
  // argument $1, and as a literal in the script, which prints it on standard error.
  const SetupCommand cmd =
      ShCommand({"-c", "cat; echo \"arg=$1\"; echo \"hunter2 on stderr\" >&2", "norvex-setup",
                 kSecret});
  const int rc = web::RunWithInput(cmd, std::string(kSecret) + " from stdin\n", Output(pair.codec()),
                                   Context(setup), {kSecret});
  EXPECT_EQ(rc, 0);
  const std::vector<std::string> frames = AllFrames(pair);
  for (const std::string& frame : frames) EXPECT_THAT(frame, Not(HasSubstr(kSecret)));
  const std::vector<std::string> lines = LinesOf(frames);
  // One announcement plus one line for each of the three routes. A lost line would otherwise pass
  // the check above, which only looks for the secret in frames that did arrive.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "$ sh -c 'cat; echo \"arg=$1\"; echo \"[redacted] on stderr\" >&2' norvex-setup "
            "[redacted]");
  // Standard output and standard error are separate pipes: their relative order is open.
  EXPECT_THAT(std::vector(lines.begin() + 1, lines.end()),
              UnorderedElementsAre("[redacted] from stdin", "arg=[redacted]",
                                   "[redacted] on stderr"));
}

TEST_F(WebRunTest, ALineThatIsNotUtf8BecomesTheEmptyObject) {
  SetupContext setup(false);
  CodecOnSocketPair pair;
  // The octal escapes make printf emit the bytes 0xFF and 0xFE, which occur in no valid UTF-8
  // text. The valid lines around them show that the bad line neither ends the stream nor damages
  // its neighbours.
  const int rc = web::Run(ShCommand({"-c", "printf 'before\\n\\377\\376 x\\nafter\\n'"}),
                          Output(pair.codec()), Context(setup), {});
  EXPECT_EQ(rc, 0);
  const std::vector<std::string> frames = AllFrames(pair);
  // Frame 0 is the announcement, so the three printed lines are frames 1 to 3.
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[1], testing::OutputFrame("before"));
  EXPECT_EQ(frames[2], "{}");
  EXPECT_EQ(frames[3], testing::OutputFrame("after"));
}

TEST_F(WebRunTest, ReturnsTheCommandsExitCode) {
  SetupContext setup(false);
  CodecOnSocketPair pair;
  EXPECT_EQ(web::Run(ShCommand({"-c", "exit 3"}), Output(pair.codec()), Context(setup), {}), 3);
  // The command prints nothing, so the announcement is the only frame: the exit code goes back to
  // the caller and is not sent to the browser by the runner.
  EXPECT_THAT(AllFrames(pair), ElementsAre(testing::OutputFrame("$ sh -c 'exit 3'")));
}

TEST_F(WebRunTest, DryRunAnnouncesAndSaysWhyNothingRan) {
  SetupContext setup(true);
  const std::filesystem::path created = dir_.path() / "created";
  // Run for real, this command would create the file, so the file's absence at the end of the test
  // shows that neither runner started it.
  const SetupCommand cmd = ShCommand({"-c", ": > \"$1\"", "norvex-setup", created.string()});
  const std::string announced = "$ sh -c ': > \"$1\"' norvex-setup " + created.string();
  {
    // Each runner gets its own socket pair, because AllFrames closes the codec's side to find the
    // end of the frames.
    CodecOnSocketPair pair;
    EXPECT_EQ(web::Run(cmd, Output(pair.codec()), Context(setup), {}), 0);
    EXPECT_THAT(LinesOf(AllFrames(pair)),
                ElementsAre(announced, "[preview] dry run: command not executed."));
  }
  {
    CodecOnSocketPair pair;
    EXPECT_EQ(web::RunWithInput(cmd, "stdin secret", Output(pair.codec()), Context(setup), {}), 0);
    const std::vector<std::string> frames = AllFrames(pair);
    EXPECT_THAT(LinesOf(frames),
                ElementsAre(announced, "[preview] dry run: command not executed; stdin redacted."));
    // The list of secrets passed above is empty, so the input is kept out of the frames without
    // having been named as a secret.
    for (const std::string& frame : frames) EXPECT_THAT(frame, Not(HasSubstr("stdin secret")));
  }
  EXPECT_FALSE(std::filesystem::exists(created));
}

TEST_F(WebRunTest, ABrowserGoneBeforeTheAnnouncementStillRunsTheCommand) {
  const std::filesystem::path ran = dir_.path() / "ran";
  SetupContext setup(false);
  CodecOnSocketPair pair;
  // With the peer closed before the run, the announcement is already the first send that cannot
  // arrive. The exit code 5 and the created file show that the command still ran to its end.
  pair.ClosePeer();
  EXPECT_EQ(web::Run(ShCommand({"-c", ": > \"$1\"; echo done; exit 5", "norvex-setup", ran.string()}),
                     Output(pair.codec()), Context(setup), {}),
            5);
  EXPECT_TRUE(std::filesystem::exists(ran));
  EXPECT_TRUE(pair.codec().SendFailed());
}

// The server frames in one record of a SOCK_SEQPACKET socket: one record is one send.
std::vector<std::string> FramesOfRecord(std::string_view record) {
  std::vector<std::string> payloads;
  while (record.size() >= 2) {
    // Server frames carry no mask, so the payload follows the header directly. The low seven bits
    // of the second byte are the length itself up to 125; the value 126 says that the length is in
    // the next two bytes.
    std::size_t length = static_cast<unsigned char>(record[1]) & 0x7f;
    std::size_t header = 2;
    if (length == 126) {
      // The two bytes are in big-endian order: 0x01 0x2C gives 256 + 44 = 300, with the payload
      // starting at offset 4.
      length = (static_cast<unsigned char>(record[2]) << 8) | static_cast<unsigned char>(record[3]);
      header = 4;
    }
    payloads.emplace_back(record.substr(header, length));
    record.remove_prefix(header + length);
  }
  return payloads;
}

std::string NextRecord(int fd) {
  // A SOCK_SEQPACKET read discards whatever part of a record does not fit the buffer, so this size
  // must exceed the largest record a test expects.
  std::string record(256 * 1024, '\0');
  ssize_t got = ::recv(fd, record.data(), record.size(), 0);
  // An error, a timeout and a closed socket all give an empty record, which the callers'
  // comparisons then report as a mismatch.
  record.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return record;
}

TEST_F(WebRunTest, TheLinesOfOneReadLeaveInOneSendAndALaterLineIsNotHeldBack) {
  int fds[2];
  // SOCK_SEQPACKET keeps message boundaries, so one recv returns what one send wrote. On a stream
  // socket separate sends could merge, and the test could not tell them apart.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
  UniqueFd server(fds[0]), peer(fds[1]);
  // If a line is held back, the receive gives up after 30 seconds and the comparison fails, where
  // a plain blocking read would hang the test.
  timeval patience{30, 0};
  ::setsockopt(peer.Get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  WsCodec codec(server.Get(),
                "GET /ws HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
                "", kWsSessionSettings);
  // The handshake response is a record of its own and has to be taken off the socket before the
  // first frames can be read.
  ASSERT_TRUE(NextRecord(peer.Get()).starts_with("HTTP/1.1 101 "));

  const std::filesystem::path gate = dir_.path() / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  SetupContext setup(false);
  // seq writes its 50 lines to the pipe at once; the last line waits for the test.
  const SetupCommand cmd =
      ShCommand({"-c", "seq 1 50; read go < \"$1\"; echo later", "norvex-setup", gate.string()});
  // Run returns only when the command has ended, and the command waits for the gate that this
  // thread opens below, so the two need separate threads.
  std::thread run([&] { EXPECT_EQ(web::Run(cmd, Output(codec), Context(setup), {}), 0); });

  EXPECT_EQ(LinesOf(FramesOfRecord(NextRecord(peer.Get()))),
            std::vector<std::string>{ShellPromptLine(cmd)});
  std::vector<std::string> burst = LinesOf(FramesOfRecord(NextRecord(peer.Get())));
  std::vector<std::string> numbers;
  for (int i = 1; i <= 50; ++i) numbers.push_back(std::to_string(i));
  EXPECT_EQ(burst, numbers);
  // The burst arrived while the command still runs: nothing waits for more lines.
  {
    // This open blocks until the shell has opened the gate for reading; the newline then completes
    // its read command.
    UniqueFd opener(::open(gate.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_EQ(::write(opener.Get(), "\n", 1), 1);
  }
  EXPECT_EQ(LinesOf(FramesOfRecord(NextRecord(peer.Get()))), std::vector<std::string>{"later"});
  run.join();
}

TEST(EventSendersTest, OnlyOutputIsDroppedSilentlyWhenTheBrowserIsGone) {
  {
    CodecOnSocketPair pair;
    pair.ClosePeer();
    OutputHistory history;
    // The sink reports a missing browser only through SendFailed, so a running command is not
    // interrupted. The error and done events below throw, so their senders do notice.
    EXPECT_NO_THROW(OutputSink(pair.codec(), history).Send("progress", {}));
    EXPECT_TRUE(pair.codec().SendFailed());
  }
  {
    CodecOnSocketPair pair;
    pair.ClosePeer();
    EXPECT_THROW(SendError(pair.codec(), "catalog", "failed"), std::runtime_error);
    EXPECT_TRUE(pair.codec().SendFailed());
  }
  {
    CodecOnSocketPair pair;
    pair.ClosePeer();
    EXPECT_THROW(SendJson(pair.codec(), DoneEvent("catalog", 0).release()), std::runtime_error);
  }
}

TEST_F(WebRunTest, ABrowserLeavingMidCommandLetsTheCommandFinishAndKeepsItsExitCode) {
  const std::filesystem::path gate = dir_.path() / "gate";
  const std::filesystem::path finished = dir_.path() / "finished";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  SetupContext setup(false);
  CodecOnSocketPair pair;
  const SetupCommand cmd =
      ShCommand({"-c", "cat \"$1\" >/dev/null; echo one; echo two; : > \"$2\"; exit 4",
                 "norvex-setup", gate.string(), finished.string()});

  int rc = -1;
  std::string escaped;
  // An exception leaving a thread's function would end the whole process, so its text is kept and
  // compared after the join.
  std::thread step([&] {
    try {
      rc = web::Run(cmd, Output(pair.codec()), Context(setup), {});
    } catch (const std::exception& error) {
      escaped = error.what();
    }
  });
  // Reading the announcement first ensures that the browser leaves after a successful send; the
  // command is then still blocked at the gate, and both of its output lines come after the
  // departure.
  const std::optional<std::string> announcement = pair.ReadFrame();
  pair.ClosePeer();
  {
    // Opening blocks until the command reads the gate; closing lets it go on.
    UniqueFd writer(::open(gate.c_str(), O_WRONLY | O_CLOEXEC));
    // This is not an ASSERT, since returning here would destroy a joinable thread, which calls
    // std::terminate.
    EXPECT_TRUE(writer.Valid());
  }
  // The thread writes rc and escaped without a lock, so they may be read only after this join.
  step.join();

  ASSERT_TRUE(announcement);
  EXPECT_THAT(*announcement, HasSubstr("$ sh -c"));
  EXPECT_EQ(escaped, "");
  EXPECT_EQ(rc, 4);
  EXPECT_TRUE(std::filesystem::exists(finished));
  EXPECT_TRUE(pair.codec().SendFailed());
}

}  // namespace
}  // namespace norvex
