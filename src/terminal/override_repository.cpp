#include "terminal/override_repository.h"

#include <fcntl.h>
#include <unistd.h>

#include <ostream>
#include <stdexcept>
#include <string_view>

#include "base/unique_fd.h"
#include "exec/announcement.h"
#include "exec/process_runner.h"
#include "setup/repository.h"
#include "setup/subscription.h"
#include "terminal/terminal_run.h"

namespace norvex {
namespace {

void WriteHelperFile(const std::string& path, std::string_view script) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.Valid() || WriteAllIgnoringSigpipe(fd.Get(), script.data(), script.size()) != 0) {
    throw std::runtime_error("Writing repository helper failed");
  }
}

}  // namespace

bool RunOverrideRepository(SetupContext& setup, const std::string& url,
                           terminal::TerminalStreams streams) {
  streams.out << "Overriding repository URL with " << url << "\n";
  const std::string helper_url = url + "/" + std::string(kHelperFileName);
  const SetupCommand download = CurlFetchCommand(false, helper_url);
  if (!setup.IsDryRun()) {
    streams.out << "Downloading the Norvex repository helper from " << helper_url << ".\n";
  }
  std::string script;
  const auto collect = [&script, &streams](std::string_view line, std::string_view stream) {
    if (stream == "stderr") {
      streams.err << line << "\n";
      return;
    }
    script.append(line);
    script += '\n';
  };
  if (setup.RunCommand(download, collect) != 0) {
    terminal::PrintError(streams, "Repository helper download failed: " + helper_url + "\n");
    return false;
  }
  if (setup.IsDryRun()) {
    streams.out << PreviewLine(download) << "\n"
              << kPreviewPrefix << "would override the helper's URL with " << url
              << " and execute it.\n";
    return true;
  }

  const std::string rewritten = RewriteHelperUrl(script, url);
  TemporaryHelperFile file(setup);
  WriteHelperFile(file.path(), rewritten);
  const bool configured =
      terminal::RunOn(streams, HelperRunCommand(file.path()), nullptr, setup, {});
  file.Remove();
  if (!configured) {
    terminal::PrintError(streams, "Repository configuration failed.\n");
    return false;
  }
  return true;
}

}  // namespace norvex
