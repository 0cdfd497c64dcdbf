/*
 * Walks the text of a dpkg status file line by line, keeping the latest package name until a
 * status line decides whether that name is reported. The database check looks into the journal
 * directory first, since one entry there settles the answer; only otherwise does it load the whole
 * status file and scan it.
 */
#include "exec/package_database.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace norvex {
namespace {

constexpr std::string_view kPackageField = "Package:";
constexpr std::string_view kStatusField = "Status:";

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // The carriage return is dropped at the end only, so a line from a CRLF text still matches the
  // state names.
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// "Status: <want> <flag> <state>"
bool IsUnfinishedStatus(std::string_view status) {
  static constexpr std::array<std::string_view, 5> kUnfinished{
      "half-installed", "unpacked", "half-configured", "triggers-awaited", "triggers-pending"};
  // In "install ok half-configured" the last space is at 10, so the state is what starts at 11.
  const std::size_t state_at = status.find_last_of(' ');
  const std::string_view state = state_at == std::string_view::npos ? status
                                                                    : status.substr(state_at + 1);
  return status.find("reinstreq") != std::string_view::npos ||
         std::find(kUnfinished.begin(), kUnfinished.end(), state) != kUnfinished.end();
}

}  // namespace

std::vector<std::string> UnfinishedDpkgPackages(std::string_view status_text) {
  std::vector<std::string> unfinished;
  // A view into status_text, so that text must outlive the scan; the result holds copies.
  std::string_view package;
  while (!status_text.empty()) {
    const std::size_t end = status_text.find('\n');
    const std::string_view line = status_text.substr(0, end);
    // A last line without a newline empties the view, which ends the loop.
    status_text.remove_prefix(end == std::string_view::npos ? status_text.size() : end + 1);
    if (line.starts_with(kPackageField)) {
      package = Trimmed(line.substr(kPackageField.size()));
    } else if (line.starts_with(kStatusField) &&
               IsUnfinishedStatus(Trimmed(line.substr(kStatusField.size())))) {
      unfinished.emplace_back(package);
    }
  }
  return unfinished;
}

bool DpkgDatabaseUnfinished(const std::string& status_path, const std::string& updates_dir) {
  std::error_code error;
  // The first entry found returns. A directory that cannot be opened sets error instead of
  // throwing, and the status file decides.
  for (std::filesystem::directory_iterator entry(updates_dir, error), end; !error && entry != end;
       entry.increment(error)) {
    return true;  // a journal entry dpkg has not merged yet
  }
  std::ifstream status(status_path, std::ios::binary);
  if (!status) return false;
  const std::string text((std::istreambuf_iterator<char>(status)), std::istreambuf_iterator<char>());
  return !UnfinishedDpkgPackages(text).empty();
}

}  // namespace norvex
