#pragma once
// The result of a terminal run for --result-file: the file checked when the run starts,
// the steps and the error lines watched while it runs, the document written when it ends.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "app/last_line_tee.h"
#include "app/result_file.h"
#include "terminal/run_report.h"

namespace norvex {

class ResultWriter {
 public:
  // Throws std::runtime_error when no file can be made beside path. From now on the last
  // line written to err is kept: the line that explains a refusal or a failure.
  ResultWriter(std::filesystem::path path, std::ostream& err, bool dry_run, bool install_webui);
  ResultWriter(const ResultWriter&) = delete;
  ResultWriter& operator=(const ResultWriter&) = delete;

  // Where the terminal flow reports its steps and choices.
  terminal::RunReport& Report() { return report_; }

  // Writes the document of a run that ended with status (after a caught signal, if any),
  // whose record is at log. A file that cannot be written is a warning on err.
  void Write(int status, const std::optional<std::string>& log);

 private:
  ResultFile file_;
  std::ostream& err_;
  bool dry_run_;
  LastLineTee error_lines_;
  terminal::RunReport report_;
};

}  // namespace norvex
