// A "run" request read once into its typed value: the step by exact name, the fields of a
// "repository" request, the tape choices of a "packages" request, and the refusals with
// the step text the error event names.

#include "session/step_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "session/protocol.h"

namespace norvex {
namespace {

StepRequest Parse(const std::string& text) {
  const JsonPtr request = ParseRequest(text);
  if (!request) throw std::runtime_error("bad test request: " + text);
  return ParseStepRequest(request.get());
}

TEST(StepRequest, EveryStepNameReadsBackAsItsStep) {
  for (const WebStep step : {WebStep::Repository, WebStep::Packages, WebStep::Catalog,
                             WebStep::Admin, WebStep::Proxy, WebStep::SmokeTest}) {
    const std::string name(StepName(step));
    EXPECT_EQ(Parse(R"({"action":"run","step":")" + name + R"("})").step, step) << name;
  }
}

TEST(StepRequest, ReadsTheFieldsOfItsStepOnly) {
  const StepRequest repository = Parse(
      R"({"step":"repository","distro":"debian","version":"12","repository":"subscription",)"
      R"("repo_os_path":7,"repository_login":"alice","repository_password":"pw"})");
  EXPECT_EQ(repository.repository.distro, "debian");
  EXPECT_EQ(repository.repository.version, "12");
  EXPECT_EQ(repository.repository.repository, "subscription");
  EXPECT_EQ(repository.repository.repo_os_path, "");
  EXPECT_EQ(repository.repository.login, "alice");
  EXPECT_EQ(repository.repository.password, "pw");

  const StepRequest packages =
      Parse(R"({"step":"packages","tape_support":true,"allow_tape_repositories":true})");
  EXPECT_EQ(packages.tape, (TapeSupportOptions{true, true}));
  // A field of another step's request is not read (and not refused).
  EXPECT_EQ(Parse(R"({"step":"catalog","tape_support":"yes"})").step, WebStep::Catalog);
}

TEST(StepRequest, RefusalsNameTheStepAsSent) {
  struct Case {
    const char* request;
    const char* step_text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"step":"Catalog"})", "Catalog", "Unknown setup step."},
      {R"({"step":7})", "", "Unknown setup step."},
      {R"({})", "", "Unknown setup step."},
      {R"({"step":"packages","tape_support":"yes"})", "packages",
       "tape_support must be a boolean."},
      {R"({"step":"packages","tape_support":false,"allow_tape_repositories":true})", "packages",
       "Repository consent requires tape support."},
  };
  for (const Case& c : cases) {
    try {
      Parse(c.request);
      ADD_FAILURE() << "accepted " << c.request;
    } catch (const StepRequestError& refusal) {
      EXPECT_EQ(refusal.step_text(), c.step_text) << c.request;
      EXPECT_STREQ(refusal.what(), c.message) << c.request;
    }
  }
}

}  // namespace
}  // namespace norvex
