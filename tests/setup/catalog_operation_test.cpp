/*
 * Checks the order of requests that the web and the terminal version of the catalog preparation
 * send to their front end. Each table row sets up a marker and the answers of chosen commands,
 * runs one sequence against a RecordingStepIo, and compares the status and the complete log. The
 * two versions learn about the marker differently, so the rows set it up in two ways, and the web
 * version leaves PostgreSQL alone once the marker exists while the terminal version prepares it
 * every time.
 */
#include "setup/catalog_operation.h"
#include "setup/postgresql_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "setup/recording_step_io.h"
#include "setup/standin_host.h"
#include "session/step_table.h"
#include "terminal/terminal_setup.h"

namespace norvex {
namespace {

using ::testing::ElementsAreArray;
using norvex::testing::RecordingStepIo;
using norvex::testing::StandinHost;

// The leading "fail " is how the recording shows a failure request; the rest is the message
// itself.
constexpr const char* kMarkedInvalid =
    "fail The catalog marker exists but the configured catalog could not be validated. Check "
    "PostgreSQL and the Director catalog configuration before retrying.";
constexpr const char* kCreatedInvalid =
    "fail The configured catalog could not be validated. Check PostgreSQL and the Director "
    "catalog configuration before retrying.";

using CatalogSequence = int (*)(StepIo&, PackageManager, const std::filesystem::path&);

// The operations speak only through their StepIo: for each order, marker and director
// answer, exactly these requests in this order.
TEST(CatalogOperations, EachOrderAsksItsFrontEndForExactlyThisSequence) {
  const CatalogSequence web = &web::PrepareCatalog;
  const CatalogSequence terminal = &terminal::PrepareCatalog;
  // Because of the missing tool, no row expects a request to initialise a PostgreSQL cluster.
  const StandinHost host;  // no postgresql-setup on the PATH
  const std::filesystem::path marker = host.root() / "marker";
  // The marker's commands name it in its directory (the recording shows the last argument).
  const std::string absence = "sh marker";
  // Requested in two ways: "unshown" when a failure only means that the catalog is not ready yet,
  // and "run" when the result decides the outcome.
  const std::string check = "sh norvex-director";
  const std::string make_marker = "install marker";
  const std::string answers = "run su postgres";  // the server answers once it is enabled
  const struct {
    const char* name;
    CatalogSequence sequence;
    // Seen by the web sequence, which looks at the file system. The terminal sequence asks through
    // a command instead, so its marked rows leave this false and let the absence test answer 1.
    bool marker_file;
    // Keys are the log names without the leading "run " or "unshown ", so one answer covers both
    // kinds of request: with {check, 1} the quiet check and the deciding check both fail.
    std::map<std::string, int> answers;
    int status;
    std::vector<std::string> log;
  } cases[] = {
      {"web, marked and valid", web, true, {}, 0,
       {"say Checking the configured Norvex catalog.", "run " + check,
        "say The configured Norvex catalog is available."}},
      {"web, marked and invalid", web, true, {{check, 1}}, 1,
       {"say Checking the configured Norvex catalog.", "run " + check, kMarkedInvalid}},
      {"web, fresh and reusable", web, false, {}, 0,
       {"run systemctl postgresql", answers, "unshown " + check,
        "say Reusing the existing configured Norvex catalog.", "run " + make_marker}},
      {"web, fresh and still invalid", web, false, {{check, 1}}, 1,
       {"run systemctl postgresql", answers, "unshown " + check, "run " + check, kCreatedInvalid}},
      {"terminal, marked and valid", terminal, false, {{absence, 1}}, 0,
       {"run " + absence, "run systemctl postgresql", answers, "run " + check,
        "say Reusing the existing configured Norvex catalog."}},
      {"terminal, marked and invalid", terminal, false,
       {{absence, 1}, {check, 1}}, 1,
       {"run " + absence, "run systemctl postgresql", answers, "run " + check, kMarkedInvalid}},
      {"terminal, fresh and reusable", terminal, false, {}, 0,
       {"run " + absence, "run systemctl postgresql", answers, "unshown " + check,
        "say Reusing the existing configured Norvex catalog.", "run " + make_marker}},
      {"terminal, PostgreSQL fails", terminal, false,
       {{"systemctl postgresql", 7}}, 7,
       {"run " + absence, "run systemctl postgresql"}},
      {"web, PostgreSQL does not answer", web, false, {{"su postgres", 1}}, 1,
       {"run systemctl postgresql", answers, "fail " + PostgresqlNotRunningMessage()}},
  };
  for (const auto& c : cases) {
    // The marker path is shared by all rows, so each one starts by clearing what an earlier row
    // created.
    std::filesystem::remove(marker);
    if (c.marker_file) std::ofstream(marker).close();
    RecordingStepIo io(false);
    for (const auto& [name, status] : c.answers) io.Answer(name, status);
    // Apt has no catalog scripts, so in the row "web, fresh and still invalid" the deciding check
    // follows the quiet one directly.
    EXPECT_EQ(c.sequence(io, PackageManager::Apt, marker), c.status) << c.name;
    EXPECT_THAT(io.log(), ElementsAreArray(c.log)) << c.name;
  }
}

}  // namespace
}  // namespace norvex
