/*
 * Turns the output of apt-get, dnf, yum and zypper into one form of progress report: a phase, a
 * percent, and a counter or item where the line has them. PackageProgressReader picks the parser
 * for its tool, and the parser returns nothing for a line it does not recognise. Each parsed
 * report then passes through Forward, which compares it with the last one let through, so lines
 * must be fed in the order they were printed.
 */
#include "setup/package_progress.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace norvex {
namespace {

constexpr std::string_view kDownloadStatus = "dlstatus:";
constexpr std::string_view kInstallStatus = "pmstatus:";
// apt's pseudo package while dpkg itself starts.
constexpr std::string_view kDpkgExec = "dpkg-exec";
constexpr int kFullPercent = 100;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsSpace(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A whole non-negative integer.
std::optional<int> WholeNumber(std::string_view text) {
  // The digit test also rejects a sign, which from_chars would accept as a minus. Empty text needs
  // its own test, since all_of is true for it.
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits too many for an int end here as an error, not as a wrapped number.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// apt's "12.3456": digits, at most one point; the whole percent, within 0..100.
std::optional<int> AptPercent(std::string_view text) {
  // "12.3456" gives 12, cut and not rounded. A second point falls into the fraction and fails its
  // digit test, while "12." passes with an empty fraction.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  if (point != std::string_view::npos) {
    const std::string_view fraction = text.substr(point + 1);
    if (!std::all_of(fraction.begin(), fraction.end(), IsDigit)) return std::nullopt;
  }
  // Longer numbers are taken for something other than a percent. Three digits above 100, such as
  // 250, are lowered to 100.
  if (whole.size() > 3) return std::nullopt;
  const std::optional<int> value = WholeNumber(whole);
  if (!value) return std::nullopt;
  return std::min(*value, kFullPercent);
}

// "n/N" with 0 < n <= N.
std::optional<std::pair<int, int>> Counter(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::optional<int> done = WholeNumber(Trim(text.substr(0, slash)));
  const std::optional<int> total = WholeNumber(Trim(text.substr(slash + 1)));
  // Ruling out 0 here, and with it a total of 0, keeps the division in Counted from dividing by
  // zero.
  if (!done || !total || *done == 0 || *done > *total) return std::nullopt;
  return std::pair{*done, *total};
}

// The percent is rounded down by integer division: 3 of 7 gives 300 / 7 = 42, and 100 appears only
// when the counter is full.
PackageProgress Counted(ProgressPhase phase, std::pair<int, int> counter, std::string_view item) {
  return PackageProgress{phase, counter.first, counter.second,
                         counter.first * kFullPercent / counter.second, std::string(item)};
}

std::string_view FirstWord(std::string_view text) {
  text = Trim(text);
  const auto end = std::find_if(text.begin(), text.end(), IsSpace);
  return text.substr(0, static_cast<std::size_t>(end - text.begin()));
}

// Empty fields are kept and the last piece is always added, so text without a colon gives one
// field. The fields are views into text, which ParseAptStatusLine relies on to find a field's
// position in its line.
std::vector<std::string_view> SplitColons(std::string_view text) {
  std::vector<std::string_view> fields;
  for (std::size_t colon; (colon = text.find(':')) != std::string_view::npos;) {
    fields.push_back(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  fields.push_back(text);
  return fields;
}

// "(n/N)" at the start of text: the counter and what follows it.
std::optional<std::pair<std::pair<int, int>, std::string_view>> LeadingCounter(std::string_view text) {
  if (text.empty() || text.front() != '(') return std::nullopt;
  const std::size_t close = text.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  // Counter trims both numbers, so padded forms such as "( 3/10)" are read as well.
  const auto counter = Counter(text.substr(1, close - 1));
  if (!counter) return std::nullopt;
  return std::pair{*counter, text.substr(close + 1)};
}

}  // namespace

std::string_view ProgressPhaseName(ProgressPhase phase) {
  return phase == ProgressPhase::Download ? "download" : "install";
}

std::optional<PackageProgress> ParseAptStatusLine(std::string_view line) {
  ProgressPhase phase;
  if (line.substr(0, kDownloadStatus.size()) == kDownloadStatus) {
    phase = ProgressPhase::Download;
    line.remove_prefix(kDownloadStatus.size());
  } else if (line.substr(0, kInstallStatus.size()) == kInstallStatus) {
    phase = ProgressPhase::Install;
    line.remove_prefix(kInstallStatus.size());
  } else {
    return std::nullopt;
  }
  // The first field after the name (which may hold ":<arch>") that is a number is the
  // percent; the text after it may hold colons too.
  const std::vector<std::string_view> fields = SplitColons(line);
  // Field 0 belongs to the name even when it is a number, and the last field is the description,
  // so neither is tried. In "libc6:amd64:25.0000:Installing" field 1 is no number and field 2
  // gives 25.
  for (std::size_t i = 1; i + 1 < fields.size(); ++i) {
    const std::optional<int> percent = AptPercent(fields[i]);
    if (!percent) continue;
    PackageProgress progress{phase, std::nullopt, std::nullopt, percent, ""};
    if (phase == ProgressPhase::Install) {
      // The name is everything before the colon in front of the percent, measured by pointer
      // distance within line. The example above gives "libc6:amd64", with the architecture kept.
      const std::string_view name = line.substr(0, static_cast<std::size_t>(
                                                       fields[i].data() - 1 - line.data()));
      // The pseudo package leaves the item empty, but its percent is still reported.
      if (name != kDpkgExec) progress.item = std::string(name);
    }
    return progress;
  }
  return std::nullopt;
}

std::optional<PackageProgress> ParseDnfOutputLine(std::string_view line) {
  line = Trim(line);
  // "(3/120): bash.rpm 1.2 MB/s" gives item bash.rpm and percent 2. Once a leading counter is
  // found, the line is not tried as an install line, even if the rest does not fit.
  if (const auto download = LeadingCounter(line)) {
    const std::string_view rest = download->second;
    if (rest.empty() || rest.front() != ':') return std::nullopt;
    const std::string_view item = FirstWord(rest.substr(1));
    if (item.empty()) return std::nullopt;
    return Counted(ProgressPhase::Download, download->first, item);
  }
  // "<action> : <package> <n>/<N>" ("Running scriptlet: ..." has no space before the colon)
  const std::size_t colon = line.find(": ");
  const std::size_t last_space = line.find_last_of(" \t");
  if (colon == std::string_view::npos || last_space == std::string_view::npos ||
      last_space <= colon) {
    return std::nullopt;
  }
  const auto counter = Counter(line.substr(last_space + 1));
  if (!counter) return std::nullopt;
  const std::string_view item = Trim(line.substr(colon + 2, last_space - colon - 2));
  // A package is a single word, so ordinary sentences that happen to end in a counter are dropped.
  if (item.empty() || item.find(' ') != std::string_view::npos) return std::nullopt;
  return Counted(ProgressPhase::Install, *counter, item);
}

std::optional<PackageProgress> ParseZypperOutputLine(std::string_view line) {
  line = Trim(line);
  // Zypper puts the counter first when it installs, the reverse of dnf, where a leading counter
  // means a download. "( 3/10) Installing: bash-5.1 [done]" gives item bash-5.1 and percent 30.
  if (const auto install = LeadingCounter(line)) {
    const std::string_view rest = install->second;
    const std::size_t colon = rest.find(": ");
    if (rest.empty() || !IsSpace(rest.front()) || colon == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view item = FirstWord(rest.substr(colon + 2));
    if (item.empty()) return std::nullopt;
    return Counted(ProgressPhase::Install, install->first, item);
  }
  // "<words> <package> (<n>/<N>), <size> ..."
  const std::size_t end = line.find("), ");
  if (end == std::string_view::npos) return std::nullopt;
  // Searching backwards from the closing bracket finds the nearest opening one, so earlier
  // brackets in the line do not matter. "Retrieving package bash-5.1 (2/8), 1.0 MiB" gives the
  // counter 2/8.
  const std::size_t open = line.rfind(" (", end);
  if (open == std::string_view::npos) return std::nullopt;
  const auto counter = Counter(line.substr(open + 2, end - open - 2));
  if (!counter) return std::nullopt;
  const std::string_view before = line.substr(0, open);
  // The item is the last word before the counter, bash-5.1 in that line, at 25 percent. A line
  // with just one word there is dropped.
  const std::size_t word = before.find_last_of(' ');
  if (word == std::string_view::npos) return std::nullopt;
  return Counted(ProgressPhase::Download, *counter, before.substr(word + 1));
}

std::optional<PackageProgress> PackageProgressReader::StatusLine(std::string_view line) {
  // Only apt-get is read from status lines; OutputLine handles the other tools and gives nothing
  // for apt-get.
  if (tool_ != SetupTool::AptGet) return std::nullopt;
  return Forward(ParseAptStatusLine(line));
}

std::optional<PackageProgress> PackageProgressReader::OutputLine(std::string_view line) {
  switch (tool_) {
    case SetupTool::Dnf:
    case SetupTool::Yum:
      return Forward(ParseDnfOutputLine(line));
    case SetupTool::Zypper:
      return Forward(ParseZypperOutputLine(line));
    default:
      return std::nullopt;
  }
}

// Lets a report through only if it does not go backwards, so a display fed from here does not jump
// back. The first report has nothing to be compared with and passes. A dropped report leaves last_
// unchanged, so later ones are still measured against the furthest point let through.
std::optional<PackageProgress> PackageProgressReader::Forward(std::optional<PackageProgress> progress) {
  if (!progress) return std::nullopt;
  if (last_ && last_->phase == progress->phase) {
    // After 3/7 a second 3/7 or a 2/7 is dropped and 4/7 passes. A different total, such as 1/5,
    // starts a new count and passes too.
    const bool counted_back = progress->done && last_->done && progress->total == last_->total &&
                              *progress->done <= *last_->done;
    // For reports without a counter, an equal percent passes, because the item may have changed
    // while the percent stood still.
    const bool percent_back = !progress->done && progress->percent && last_->percent &&
                              *progress->percent < *last_->percent;
    if (counted_back || percent_back) return std::nullopt;
  }
  // Every package manager downloads before it installs; a phase once left is not gone
  // back to.
  if (last_ && last_->phase == ProgressPhase::Install && progress->phase == ProgressPhase::Download) {
    return std::nullopt;
  }
  last_ = progress;
  return progress;
}

}  // namespace norvex
