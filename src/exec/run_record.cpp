/*
 * Creates the log of one run, takes its lines from any thread and reads it back. InDirectory
 * checks the directory, opens a new file in it and registers that file for an abort, while
 * InMemory uses a memory file without a path. Append redacts and writes under the object's mutex,
 * and size_ counts the bytes that Contents may read. The first write failure stops further writing
 * and is kept as text for WriteError. A secret has to be added before the lines that contain it.
 */
#include "exec/run_record.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/error_text.h"
#include "exec/redaction.h"

namespace norvex {
namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

std::runtime_error RecordError(const std::string& what, int error_number) {
  return std::runtime_error("Cannot create the run record: " + what + ": " +
                            ErrorText(error_number));
}

// The directory, created when missing, every component of its path checked without
// following a link; it must be a directory of this user, and is made 0700.
CheckedDirectory OpenRecordDirectory(const std::string& directory, const PathTrust& trust) {
  // The optional lets the directory be built inside the try block and outlive it.
  std::optional<CheckedDirectory> checked;
  try {
    checked.emplace(directory, trust, MissingDirectories::Create, kDirectoryMode);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string("Cannot create the run record: ") + error.what());
  }
  const int fd = checked->fd();
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw RecordError(directory, errno);
  // Ownership is tested on the held descriptor before the mode is changed, so another user's
  // directory is refused with its mode untouched.
  if (status.st_uid != ::geteuid()) {
    throw std::runtime_error("Cannot create the run record: " + directory +
                             " belongs to another user");
  }
  // 07777 takes in the setuid, setgid and sticky bits, so 02700 is reset to 0700 just as 0755 is.
  if ((status.st_mode & 07777) != kDirectoryMode && ::fchmod(fd, kDirectoryMode) != 0) {
    throw RecordError(directory, errno);
  }
  return std::move(*checked);
}

// name, or name with "-<n>" before ".log" for the n-th attempt.
std::string AttemptName(const std::string& name, int attempt) {
  // The name has to contain .log, as those from RunRecordFileName do; attempt 2 turns
  // norvex-setup-20270103T152001Z.log into norvex-setup-20270103T152001Z-2.log.
  if (attempt == 1) return name;
  const std::size_t dot = name.rfind(".log");
  return name.substr(0, dot) + "-" + std::to_string(attempt) + ".log";
}

// Loops because write may take only part of the data, and repeats a call that a signal cut off. On
// failure some leading bytes may already be in the file; error_number is set only then.
bool WriteAll(int fd, std::string_view data, int& error_number) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error_number = errno;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace


namespace {

std::string UtcText(std::chrono::system_clock::time_point time, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[64];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

}  // namespace

std::string RunRecordFileName(std::chrono::system_clock::time_point start) {
  return "norvex-setup-" + UtcText(start, "%Y%m%dT%H%M%SZ") + ".log";
}

std::string RunStartLine(std::chrono::system_clock::time_point start) {
  return "Run started at " + UtcText(start, "%Y-%m-%d %H:%M:%S UTC") + ".";
}

std::string RunEndLine(std::chrono::system_clock::time_point end,
                       std::chrono::steady_clock::duration elapsed, int status) {
  // Tenths are cut off, not rounded: 93456 ms becomes 934, shown as 93.4.
  const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
  return "Run ended at " + UtcText(end, "%Y-%m-%d %H:%M:%S UTC") + " after " +
         std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
         " s with exit status " + std::to_string(status) + ".";
}

std::string RunRecordLine(const std::string& path) {
  return "The complete log of this run is in " + path + ".";
}

RunRecord RunRecord::InDirectory(const std::string& directory,
                                 std::chrono::system_clock::time_point start,
                                 const PathTrust& trust) {
  const CheckedDirectory directory_fd = OpenRecordDirectory(directory, trust);
  const std::string name = RunRecordFileName(start);
  for (int attempt = 1; attempt <= kRunRecordNameAttempts; ++attempt) {
    const std::string file_name = AttemptName(name, attempt);
    UniqueFd fd(::openat(directory_fd.fd(), file_name.c_str(),
                         O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         kFileMode));
    // O_EXCL makes an existing entry of that name, even a link, fail with EEXIST, and only that
    // error moves on to the next name.
    if (!fd.Valid() && errno == EEXIST) continue;
    const std::string path = directory + "/" + file_name;
    if (!fd.Valid()) throw RecordError(path, errno);
    // The mode does not depend on the umask the program was started with.
    if (::fchmod(fd.Get(), kFileMode) != 0) throw RecordError(path, errno);
    RunRecord record(std::move(fd), path, file_name);
    // Built from the descriptor the record already owns. It sits behind a unique_ptr, so moving
    // the record out does not change its address.
    record.on_abort_ = std::make_unique<RecordOnAbort>(record.fd_.Get(), RunRecordLine(path));
    return record;
  }
  throw std::runtime_error("Cannot create the run record: " + directory + " has " +
                           std::to_string(kRunRecordNameAttempts) + " records of " +
                           name + " already");
}

RunRecord RunRecord::InMemory(std::chrono::system_clock::time_point start) {
  const std::string name = RunRecordFileName(start);
  UniqueFd fd(::memfd_create(name.c_str(), MFD_CLOEXEC));
  if (!fd.Valid()) throw RecordError("memory file", errno);
  return RunRecord(std::move(fd), std::nullopt, name);
}

RunRecord::RunRecord(UniqueFd fd, std::optional<std::string> path, std::string file_name)
    : fd_(std::move(fd)), path_(std::move(path)), file_name_(std::move(file_name)) {}

// A mutex cannot be moved, so the new record gets its own; no other thread may use the old record
// during the move.
RunRecord::RunRecord(RunRecord&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      file_name_(std::move(other.file_name_)),
      secrets_(std::move(other.secrets_)),
      size_(other.size_),
      write_error_(std::move(other.write_error_)),
      on_abort_(std::move(other.on_abort_)) {}

void RunRecord::Append(std::string_view line) {
  const std::lock_guard lock(mutex_);
  const std::string text = RedactSecrets(std::string(line), secrets_) + "\n";
  if (!write_error_.empty()) return;
  int error_number = 0;
  // size_ grows only by whole lines, so the bytes of a line cut short by an error stay outside
  // what Contents returns.
  if (WriteAll(fd_.Get(), text, error_number)) {
    size_ += text.size();
  } else {
    write_error_ = ErrorText(error_number);
  }
}

void RunRecord::AddSecret(const std::string& secret) {
  if (secret.empty()) return;
  const std::lock_guard lock(mutex_);
  for (const std::string& known : secrets_) {
    if (known == secret) return;
  }
  secrets_.push_back(secret);
}

std::string RunRecord::Contents() const {
  std::uint64_t size = 0;
  {
    const std::lock_guard lock(mutex_);
    size = size_;
  }
  // What was appended before never changes, so it is read without the lock.
  std::string contents(size, '\0');
  std::size_t done = 0;
  // pread takes its own offset and leaves the file position alone, so reading does not shift where
  // a memory record's next Append writes. A return of 0 means the file is shorter than size_,
  // which is an error here.
  while (done < contents.size()) {
    const ssize_t n = ::pread(fd_.Get(), contents.data() + done, contents.size() - done,
                              static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw std::runtime_error("Cannot read the run record: " +
                               (n < 0 ? ErrorText(errno) : std::string("it ended early")));
    }
    done += static_cast<std::size_t>(n);
  }
  return contents;
}

std::string RunRecord::WriteError() const {
  const std::lock_guard lock(mutex_);
  return write_error_;
}

}  // namespace norvex
