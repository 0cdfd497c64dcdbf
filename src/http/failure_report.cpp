#include "http/failure_report.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "base/error_text.h"

namespace norvex {
namespace {

constexpr int kMillisecondsPerSecond = 1000;
constexpr int kDigitsPerGroup = 3;

const char* KindWords(ConnectionFailure kind) {
  return kind == ConnectionFailure::Failed ? "failed" : "could not be refused";
}

// "10 s", "0.2 s".
std::string Seconds(std::chrono::milliseconds interval) {
  const long long ms = interval.count();
  if (ms % kMillisecondsPerSecond == 0 && ms > 0) return std::to_string(ms / kMillisecondsPerSecond) + " s";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / kMillisecondsPerSecond);
  return text;
}

void WriteToStandardError(const std::string& line) { std::fputs(line.c_str(), stderr); }

}  // namespace

std::string GroupedCount(std::uint64_t count) {
  std::string digits = std::to_string(count);
  for (std::size_t at = digits.size(); at > kDigitsPerGroup; at -= kDigitsPerGroup) {
    digits.insert(at - kDigitsPerGroup, ",");
  }
  return digits;
}

FailureReport::FailureReport(std::chrono::milliseconds interval, Write write)
    : interval_(std::max(interval, std::chrono::milliseconds(0))),
      write_(write ? std::move(write) : Write(WriteToStandardError)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_.Valid()) throw std::runtime_error("eventfd: " + ErrorText(errno));
}

FailureReport::~FailureReport() {
  std::lock_guard lock(mutex_);
  for (std::size_t kind = 0; kind < intervals_.size(); ++kind) {
    WriteCount(static_cast<ConnectionFailure>(kind), intervals_[kind]);
  }
}

void FailureReport::WriteCount(ConnectionFailure kind, Interval& interval) {
  if (interval.more == 0) return;
  write_("HTTP: " + GroupedCount(interval.more) + " more " +
         (interval.more == 1 ? "connection " : "connections ") + KindWords(kind) +
         " in the last " + Seconds(interval_) + " (the last: " + interval.last + ")\n");
  interval.more = 0;
  interval.last.clear();
}

void FailureReport::Add(ConnectionFailure kind, std::string_view line) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mutex_);
  Interval& interval = intervals_[static_cast<std::size_t>(kind)];
  if (now < interval.end && interval_.count() > 0) {
    if (interval.more++ == 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t ignored = ::write(wake_.Get(), &one, sizeof one);
    }
    interval.last.assign(line);
    return;
  }
  WriteCount(kind, interval);
  interval.end = now + interval_;
  write_(std::string(line) + "\n");
}

void FailureReport::WriteDue() {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mutex_);
  std::uint64_t woken = 0;
  [[maybe_unused]] const ssize_t ignored = ::read(wake_.Get(), &woken, sizeof woken);
  for (std::size_t kind = 0; kind < intervals_.size(); ++kind) {
    if (now >= intervals_[kind].end) WriteCount(static_cast<ConnectionFailure>(kind), intervals_[kind]);
  }
}

int FailureReport::MsUntilDue() const {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mutex_);
  int until = -1;
  for (const Interval& interval : intervals_) {
    if (interval.more == 0) continue;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(interval.end - now).count();
    const int ms = static_cast<int>(std::max<long long>(left, 0));
    until = until < 0 ? ms : std::min(until, ms);
  }
  return until;
}

}  // namespace norvex
