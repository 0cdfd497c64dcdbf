#include "terminal/progress_lines.h"

namespace norvex::terminal {
namespace {

std::string PercentText(int percent) { return std::to_string(percent) + " %"; }

}  // namespace

std::string ProgressLine(const PackageProgress& progress) {
  const bool install = progress.phase == ProgressPhase::Install;
  std::string line = install ? "Installing packages: " : "Downloading packages: ";
  if (progress.done && progress.total) {
    line += std::to_string(*progress.done) + " of " + std::to_string(*progress.total);
    if (install) line += " set up";
    if (progress.percent) line += " (" + PercentText(*progress.percent) + ")";
    return line;
  }
  line += progress.percent ? PercentText(*progress.percent) : std::string("under way");
  if (!progress.item.empty()) line += " (" + progress.item + ")";
  return line;
}

std::optional<std::string> ProgressLinePacer::Take(const PackageProgress& progress,
                                                   std::chrono::steady_clock::time_point now) {
  const bool new_phase = !last_shown_ || last_shown_->phase != progress.phase;
  const auto step = [this](const PackageProgress& p) {
    return p.percent && settings_.percent_step > 0 ? *p.percent / settings_.percent_step : -1;
  };
  const bool next_step = !new_phase && step(progress) > step(*last_shown_);
  const bool interval_over = !new_phase && now - last_time_ >= settings_.interval &&
                             progress != *last_shown_;
  if (!new_phase && !next_step && !interval_over) return std::nullopt;
  last_shown_ = progress;
  last_time_ = now;
  return ProgressLine(progress);
}

}  // namespace norvex::terminal
