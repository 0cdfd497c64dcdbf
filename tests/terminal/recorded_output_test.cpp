// The standard streams' lines reach the run record while they are shown.

#include "terminal/recorded_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <sstream>

namespace norvex {
namespace {

TEST(RecordedOutput, EveryLineOfBothStreamsIsShownAndRecorded) {
  RunRecord record = RunRecord::InMemory(std::chrono::system_clock::now());
  std::ostringstream out;
  std::ostringstream err;
  {
    const terminal::RecordedOutput recorded_out(out, record);
    const terminal::RecordedOutput recorded_err(err, record);
    out << "Installing the Norvex packages.\n" << "progress " << 40 << " %\n";
    err << "Command failed\n";
    out << 'x' << "no newline at the end";
  }
  EXPECT_EQ(out.str(), "Installing the Norvex packages.\nprogress 40 %\nxno newline at the end");
  EXPECT_EQ(err.str(), "Command failed\n");
  EXPECT_EQ(record.Contents(),
            "Installing the Norvex packages.\nprogress 40 %\nCommand failed\n"
            "xno newline at the end\n");
  out << "after\n";  // the stream has its own buffer back
  EXPECT_EQ(record.Contents().find("after"), std::string::npos);
}

// A line the terminal no longer takes (a hung-up terminal) is still recorded, and the
// stream goes on passing the later ones.
TEST(RecordedOutput, LinesTheTerminalRefusesAreStillRecorded) {
  RunRecord record = RunRecord::InMemory(std::chrono::system_clock::now());
  struct Refusing : std::streambuf {
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  } refusing;
  std::ostream closed(&refusing);
  {
    const terminal::RecordedOutput recorded(closed, record);
    closed << "first\n" << "second\n";
    EXPECT_TRUE(closed.good());
  }
  EXPECT_EQ(record.Contents(), "first\nsecond\n");
}

}  // namespace
}  // namespace norvex
