/*
 * Gathers what is known at the end of a terminal run and writes it as JSON. Write fills a RunEnd
 * from the status, the signal, the host and the last error line, then passes it with the step
 * report through DescribeRun and RunResultJson to the file.
 */
#include "app/result_writer.h"

#include <unistd.h>

#include <array>
#include <exception>

#include "app/run_result.h"
#include "exec/interruption.h"
#include "setup/admin_config.h"
#include "setup/catalog.h"
#include "setup/existing_setup.h"

namespace norvex {
namespace {

constexpr std::size_t kHostNameBufferSize = 256;

std::string HostName() {
  std::array<char, kHostNameBufferSize> buffer{};
  if (gethostname(buffer.data(), buffer.size()) != 0) return "localhost";
  buffer.back() = '\0';  // a truncated name need not be terminated
  return buffer.data();
}

}  // namespace

// The callback given to report_ holds this and reads error_lines_, so the object must not move.
ResultWriter::ResultWriter(std::filesystem::path path, std::ostream& err, bool dry_run,
                           bool install_webui)
    : file_(std::move(path)),
      err_(err),
      dry_run_(dry_run),
      error_lines_(err),
      report_([this] { return error_lines_.LastLine(); }) {
  report_.install_webui = install_webui;
}

void ResultWriter::Write(int status, const std::optional<std::string>& log) {
  RunEnd end;
  end.exit_status = status;
  // A run that still ended with 0 counts as completed, even if a signal was caught.
  end.signal = status != 0 ? InterruptionSignal() : 0;
  end.last_error_line = error_lines_.LastLine();
  end.dry_run = dry_run_;
  end.log = log;
  end.admin_config_path = DefaultAdminConfigPath();
  end.host_name = HostName();
  end.already_set_up_message = AlreadySetUpMessage(kCatalogMarkerPath, DefaultAdminConfigPath());
  try {
    file_.Write(RunResultJson(DescribeRun(report_, end)));
  } catch (const std::exception& error) {
    err_ << "Warning: " << error.what() << "\n";
  }
}

}  // namespace norvex
