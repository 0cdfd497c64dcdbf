#pragma once
// Passes everything written to a stream on to where it went before, and keeps the last
// line written, so that a run's result can name the line that explained its failure.

#include <ostream>
#include <streambuf>
#include <string>

namespace norvex {

class LastLineTee : public std::streambuf {
 public:
  // Puts itself between stream and its buffer until destroyed.
  explicit LastLineTee(std::ostream& stream);
  LastLineTee(const LastLineTee&) = delete;
  LastLineTee& operator=(const LastLineTee&) = delete;
  ~LastLineTee() override;

  // The last non-empty line, without its newline; a line still being written counts.
  std::string LastLine() const;

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  void Keep(char c);

  std::ostream& stream_;
  std::streambuf* target_;
  std::string current_;
  std::string last_;
};

}  // namespace norvex
