#pragma once
// A standard stream whose every line also goes to the run record, for as long as the guard
// lives: the terminal front-ends write through std::cout and std::cerr, and the record
// gets each completed line as it was shown.

#include <ostream>
#include <streambuf>
#include <string>

#include "exec/run_record.h"

namespace norvex::terminal {

class RecordedOutput {
 public:
  RecordedOutput(std::ostream& stream, RunRecord& record);
  ~RecordedOutput();  // a pending partial line is recorded, the stream's buffer put back
  RecordedOutput(const RecordedOutput&) = delete;
  RecordedOutput& operator=(const RecordedOutput&) = delete;

 private:
  // Passes every character on to the stream's own buffer and collects lines.
  class TeeBuffer : public std::streambuf {
   public:
    TeeBuffer(std::streambuf* shown, RunRecord& record) : shown_(shown), record_(record) {}
    void FlushPendingLine();

   protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

   private:
    void Collect(const char* text, std::streamsize count);

    std::streambuf* shown_;
    RunRecord& record_;
    std::string pending_;
  };

  std::ostream& stream_;
  std::streambuf* original_;
  TeeBuffer tee_;
};

}  // namespace norvex::terminal
