// The package progress readers: apt-get's status lines and dnf's and zypper's output lines.
// Input: lines. Whatever a line gives is a progress that can be shown: a percent within
// 0..100, counts with 0 < done <= total, and, within one reader, never going back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "require.h"
#include "setup/package_progress.h"

namespace {

using norvex::PackageProgress;
using norvex::fuzz::Require;

void CheckShowable(const std::optional<PackageProgress>& progress) {
  if (!progress) return;
  if (progress->percent) Require(*progress->percent >= 0 && *progress->percent <= 100);
  Require(progress->done.has_value() == progress->total.has_value());
  if (progress->done) Require(*progress->done > 0 && *progress->done <= *progress->total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  norvex::PackageProgressReader apt(norvex::SetupTool::AptGet);
  norvex::PackageProgressReader dnf(norvex::SetupTool::Dnf);
  norvex::PackageProgressReader zypper(norvex::SetupTool::Zypper);
  std::optional<PackageProgress> last_apt;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    CheckShowable(norvex::ParseAptStatusLine(line));
    CheckShowable(norvex::ParseDnfOutputLine(line));
    CheckShowable(norvex::ParseZypperOutputLine(line));
    const std::optional<PackageProgress> read = apt.StatusLine(line);
    CheckShowable(read);
    if (read && last_apt && read->phase == last_apt->phase) {
      Require(*read->percent >= *last_apt->percent);
    }
    if (read) last_apt = read;
    CheckShowable(dnf.OutputLine(line));
    CheckShowable(zypper.OutputLine(line));
  }
  return 0;
}
