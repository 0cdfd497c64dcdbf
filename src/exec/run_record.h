#pragma once
// The complete record of one run: every line the run shows, redacted, in one file that
// only root can read, or, for a dry run, in an anonymous memory file that never reaches
// the disk. The front-end run owns it and passes it to whatever shows lines.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "exec/checked_directory.h"
#include "exec/interruption.h"

namespace norvex {

// Where a real run writes its record.
inline constexpr std::string_view kRunRecordDirectory = "/var/log/norvex-setup";
// Names tried when a record of the same second exists already ("...-2.log" and on).
inline constexpr int kRunRecordNameAttempts = 100;

class RunRecord {
 public:
  // A record file in directory (created 0700 when missing, every component of its path
  // checked with trust first: see CheckedDirectory), created 0600 with
  // openat(O_NOFOLLOW|O_CREAT|O_EXCL|O_CLOEXEC) relative to the directory's descriptor and
  // named after start ("norvex-setup-20270103T152001Z.log"); the one record that a second
  // signal writes its lines to (RecordOnAbort) while it lives. Throws std::runtime_error
  // with the user-facing message when it cannot be created.
  static RunRecord InDirectory(const std::string& directory,
                               std::chrono::system_clock::time_point start,
                               const PathTrust& trust = {});
  // The record of a dry run: an anonymous memory file, no path.
  static RunRecord InMemory(std::chrono::system_clock::time_point start);

  RunRecord(RunRecord&& other) noexcept;
  RunRecord(const RunRecord&) = delete;
  RunRecord& operator=(const RunRecord&) = delete;

  // Writes line and a newline, redacted with the secrets known. Safe from any thread.
  // A failed write is remembered (WriteError) and does not stop the run.
  void Append(std::string_view line);
  // Lines appended from now on are redacted with secret too; empty texts are ignored.
  void AddSecret(const std::string& secret);

  // The file's path; none for a dry run's record.
  std::optional<std::string> Path() const { return path_; }
  // "norvex-setup-<start>.log": the file's name, also the name a download gets.
  const std::string& FileName() const { return file_name_; }
  // Every byte appended so far.
  std::string Contents() const;
  // The text of the first failed write, empty when none failed.
  std::string WriteError() const;

 private:
  RunRecord(UniqueFd fd, std::optional<std::string> path, std::string file_name);

  mutable std::mutex mutex_;
  UniqueFd fd_;
  std::optional<std::string> path_;
  std::string file_name_;
  std::vector<std::string> secrets_;
  std::uint64_t size_ = 0;
  std::string write_error_;
  // A second signal ends the program at once: its lines still reach the file, and the
  // file's path is still the last line on standard error.
  std::unique_ptr<RecordOnAbort> on_abort_;
};

// "norvex-setup-20270103T152001Z.log" for that second, in UTC.
std::string RunRecordFileName(std::chrono::system_clock::time_point start);

// The record's first and last lines of a run:
// "Run started at 2027-01-03 15:20:01 UTC."
// "Run ended at 2027-01-03 15:21:34 UTC after 93.4 s with exit status 0."
std::string RunStartLine(std::chrono::system_clock::time_point start);
std::string RunEndLine(std::chrono::system_clock::time_point end,
                       std::chrono::steady_clock::duration elapsed, int status);

// The last line of a terminal run: "The complete record of this run is in <path>."
std::string RunRecordLine(const std::string& path);

}  // namespace norvex
