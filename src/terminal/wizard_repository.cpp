// The terminal wizard's repository chooser for distributions it does not recognise.

#include <charconv>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/platform.h"
#include "terminal/prompt.h"
#include "terminal/terminal_run.h"
#include "terminal/wizard.h"

namespace norvex {
namespace {

void PrintIntroduction(std::ostream& out, const OsInfo& os) {
  // Both branches are members of os, so the reference binds to one of them without a copy. The id
  // stands in when there is no pretty name.
  const std::string& name = os.pretty_name.empty() ? os.id : os.pretty_name;
  out << "\n"
      << (IsRecognisedWithoutVersion(os) ? MissingVersionText(os)
                                         : std::string("This Linux distribution was not recognised."))
      << "\nNorvex has no repository specifically for \""
      << name
      << "\", but a repository built for a compatible distribution can be\n"
         "used instead.\n\n"
         "WARNING: such a combination is untested and unsupported.\n\n"
         "Available Norvex repositories:\n";
}

void PrintRepositoryList(std::ostream& out, const std::vector<std::string>& paths,
                         const std::string& suggestion) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The shown numbers start at 1 while the vector starts at 0; AskRepositoryOsPath takes the 1
    // off again.
    out << "  " << i + 1 << ") " << paths[i];
    if (paths[i] == suggestion) out << "   (suggested)";
    out << "\n";
  }
}

// Decides whether an answer is a list number or a name. Empty text, a sign, a space or a name with
// digits in it, such as "EL_9", is not a number.
bool IsAllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Throws std::out_of_range for a number too long to read.
std::size_t ReadListNumber(const std::string& digits) {
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Both checks matter: the error code catches a value too large for std::size_t, and the end
  // pointer proves that the whole text was read.
  if (error != std::errc() || end != digits.data() + digits.size()) {
    throw std::out_of_range("Repository selection number is out of range.");
  }
  return number;
}

}  // namespace

std::string AskRepositoryOsPath(const OsInfo& os, terminal::PromptInput input,
                                terminal::TerminalStreams streams) {
  PrintIntroduction(streams.out, os);
  const std::vector<std::string> suggested = SuggestedRepositoryOsPaths(os);
  // The first suggestion is both the marked entry and the default answer; without one the default
  // is empty.
  const std::string suggestion = suggested.empty() ? std::string() : suggested.front();
  const std::vector<std::string>& paths = KnownRepositoryOsPaths();
  PrintRepositoryList(streams.out, paths, suggestion);

  std::string answer = terminal::AskLine(
      input, streams.out, "Repository (number, or a repository name not listed above)",
      suggestion);
  if (answer.empty()) return {};
  if (IsAllDigits(answer)) {
    const std::size_t number = ReadListNumber(answer);
    // Must come before the indexing below. With 5 paths, 1 to 5 pass, while 0 and 6 are refused; 0
    // would otherwise wrap around in number - 1.
    if (number == 0 || number > paths.size()) {
      terminal::PrintError(streams, "Invalid selection.\n");
      return {};
    }
    // From here a number is treated like a typed name: the path passes the same validity check and
    // the same confirmation.
    answer = paths[number - 1];
  }
  if (!IsValidRepositoryOsPath(answer)) {
    terminal::PrintError(streams, "Invalid repository name.\n");
    return {};
  }
  // The default is no, and the path is returned for exactly "yes"; any other answer gives the
  // empty path.
  const std::string confirmation = terminal::AskLine(
      input, streams.out, "Install from " + answer + " even though this combination is untested? (yes/no)", "no");
  return confirmation == "yes" ? answer : std::string();
}

}  // namespace norvex
