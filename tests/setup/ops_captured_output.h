/*
 * Points descriptors 1 and 2 at temporary files and keeps duplicates of the old ones to put back
 * later. Reading either stream ends the capture of both, so text written after the first Out() or
 * Err() goes to the original streams. The files stay until the destructor, so both can be read in
 * either order.
 */
#pragma once
// Standard output and standard error of the test process captured in files.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "setup/ops_files.h"

namespace norvex::testing {

// Sends standard output and standard error to two files for the object's lifetime.
class CapturedOutput {
 public:
  CapturedOutput() : out_(Redirect(1, "out")), err_(Redirect(2, "err")) {}
  ~CapturedOutput() {
    Restore();
    std::remove(out_.path.c_str());
    std::remove(err_.path.c_str());
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::string Out() {
    Restore();
    return ReadFile(out_.path);
  }
  std::string Err() {
    Restore();
    return ReadFile(err_.path);
  }

 private:
  struct Stream {
    int fd;
    int saved;
    std::string path;
  };

  static Stream Redirect(int fd, const char* name) {
    std::cout.flush();
    std::cerr.flush();
    std::string path = (std::filesystem::temp_directory_path() /
                        ("norvex-ops-" + std::string(name) + "-XXXXXX"))
                           .string();
    const int file = ::mkostemp(path.data(), O_CLOEXEC);
    if (file < 0) throw std::system_error(errno, std::generic_category(), "mkostemp");
    // At 3 or above the duplicate cannot take a standard descriptor's number. Close-on-exec keeps
    // it out of started programs, while the copy that dup2 puts on fd stays open in them, so their
    // output is captured too.
    const int saved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::dup2(file, fd);
    ::close(file);
    return {fd, saved, path};
  }

  void Restore() {
    if (restored_) return;
    restored_ = true;
    // Buffered text has to reach the files before the descriptors change back.
    std::cout.flush();
    std::cerr.flush();
    for (Stream* stream : {&out_, &err_}) {
      ::dup2(stream->saved, stream->fd);
      ::close(stream->saved);
    }
    std::cout.clear();
    std::cerr.clear();
  }

  Stream out_;
  Stream err_;
  bool restored_ = false;
};

}  // namespace norvex::testing
