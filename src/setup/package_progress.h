#pragma once
// How far a package installation is, read from the package manager's own machine-readable
// channels: apt-get's status descriptor (APT::Status-Fd: "dlstatus:" and "pmstatus:" lines,
// never translated), and the "n/N" counters that dnf, yum and zypper print on their output.
// Text in, progress out; nothing here runs or sends anything. Where nothing can be read,
// nothing is returned: progress is never made up.

#include <optional>
#include <string>
#include <string_view>

#include "exec/setup_tool.h"

namespace norvex {

enum class ProgressPhase { Download, Install };

// "download" or "install".
std::string_view ProgressPhaseName(ProgressPhase phase);

struct PackageProgress {
  ProgressPhase phase = ProgressPhase::Install;
  std::optional<int> done;     // packages, where the package manager counts them
  std::optional<int> total;
  std::optional<int> percent;  // 0..100
  std::string item;            // the package at hand; empty when not known

  bool operator==(const PackageProgress&) const = default;
};

// One line of apt-get's status descriptor: "dlstatus:<n>:<percent>:<text>" (download) or
// "pmstatus:<package>:<percent>:<text>" (install; the package may carry ":<arch>"). Other
// lines (pmerror, pmconffile, media-change) give none.
std::optional<PackageProgress> ParseAptStatusLine(std::string_view line);
// One output line of dnf or yum: "  Installing : <package>   3/18" (install) or
// "(3/18): <file>   12 kB/s | ..." (download). The transaction's own "Preparing : 1/1"
// names no package and gives none.
std::optional<PackageProgress> ParseDnfOutputLine(std::string_view line);
// One output line of zypper: "( 3/16) Installing: <package> [...done]" (install) or
// "Retrieving package <package> (3/16), 6.0 KiB ..." (download).
std::optional<PackageProgress> ParseZypperOutputLine(std::string_view line);

// The progress of one command of a package manager, line by line. Within a phase it never
// goes back: a second pass over the same packages (dnf verifying what it installed) or an
// out-of-order line gives nothing.
class PackageProgressReader {
 public:
  // Reads the lines of tool's command; a tool that is no package manager gives nothing.
  explicit PackageProgressReader(SetupTool tool) : tool_(tool) {}

  std::optional<PackageProgress> StatusLine(std::string_view line);
  std::optional<PackageProgress> OutputLine(std::string_view line);

 private:
  std::optional<PackageProgress> Forward(std::optional<PackageProgress> progress);

  SetupTool tool_;
  std::optional<PackageProgress> last_;
};

}  // namespace norvex
