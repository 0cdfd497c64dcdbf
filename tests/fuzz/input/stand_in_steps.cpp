// Stand-ins for the six web steps, so the session fuzz target reaches the controller's
// whole dispatch without running setup commands. Each sends one output line through the
// step's output path. "repository" builds its line from the request (its distro, then
// login:password, redacted with both, as the real step redacts them) and ends as the
// request's "version" says: a number is its exit code, any other text is thrown as its
// failure, none is success. The other steps say their name and succeed.
#include <charconv>
#include <stdexcept>
#include <string>

#include "session/output_sink.h"
#include "session/step_request.h"
#include "session/step_table.h"
#include "session/wizard_session.h"

namespace norvex {
namespace {

int StandInRepository(OutputSink& output, const RepositoryRequest& request) {
  output.Send("stand-in repository: " + request.distro + " " + request.login + ":" +
                  request.password,
              {request.login, request.password});
  if (request.version.empty()) return 0;
  int exit_code = 0;
  const char* end = request.version.data() + request.version.size();
  const auto [last, error] = std::from_chars(request.version.data(), end, exit_code);
  if (error != std::errc() || last != end) throw std::runtime_error(request.version);
  return exit_code;
}

}  // namespace

int RunStep(WsCodec& codec, const StepRequest& request, const SessionContext& ctx) {
  OutputSink output(codec, ctx.wizard.History());
  if (request.step == WebStep::Repository) return StandInRepository(output, request.repository);
  output.Send("stand-in " + std::string(StepName(request.step)), {});
  return 0;
}

}  // namespace norvex
