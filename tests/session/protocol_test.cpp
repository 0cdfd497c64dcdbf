// Request parsing and event rendering of the session protocol.

#include "session/protocol.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "session/session_support.h"

namespace norvex {
namespace {

using namespace std::string_literals;

struct RequestCase {
  std::string text;
  bool accepted;
};

// googletest calls this overload when it names or reports a parameter. Escaping keeps the NUL and
// the invalid bytes of some cases visible in the test log.
void PrintTo(const RequestCase& c, std::ostream* os) { testing::PrintEscaped(c.text, os); }

class ParseRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ParseRequestTest, AcceptsOnlyACompleteObject) {
  const RequestCase& c = GetParam();
  // Only null or not null is compared. What the object says is not judged here, which is why "{}"
  // counts as accepted.
  EXPECT_EQ(ParseRequest(c.text) != nullptr, c.accepted) << c.text;
}

// White space around the object is allowed, while other JSON values, text after the object, a
// cut-off object and invalid UTF-8 are refused. The s suffix on the NUL case is needed: built from
// a plain literal, the string would end at the NUL and hold just the valid object, which is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseRequestTest,
    ::testing::Values(RequestCase{R"({"action":"state"})", true},
                      RequestCase{" {\"action\" : \"state\"}\n", true},
                      RequestCase{"{}", true},
                      RequestCase{R"([{"action":"state"}])", false},
                      RequestCase{R"("state")", false},
                      RequestCase{"42", false},
                      RequestCase{"null", false},
                      RequestCase{"true", false},
                      RequestCase{"not json", false},
                      RequestCase{"", false},
                      RequestCase{R"({"action":"state"} trailing)", false},
                      RequestCase{R"({"action":"state"}{"action":"state"})", false},
                      RequestCase{R"({"action":"sta)", false},
                      // A NUL byte is not the end of the message.
                      RequestCase{"{\"action\":\"state\"}\0garbage"s, false},
                      RequestCase{"{\"action\":\"\xff\"}", false}));

struct TextCase {
  std::string request;
  std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { testing::PrintEscaped(c.request, os); }

class RequestTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(RequestTextTest, ReadsOnlyStrings) {
  const TextCase& c = GetParam();
  JsonPtr request = ParseRequest(c.request);
  // ASSERT ends the test here on a null request, so the lookup below always gets a parsed object.
  // The JsonPtr keeps that object alive while the raw pointer is in use.
  ASSERT_TRUE(request) << c.request;
  EXPECT_EQ(RequestText(request.get(), "step"), c.expected) << c.request;
}

INSTANTIATE_TEST_SUITE_P(Table, RequestTextTest,
                         ::testing::Values(TextCase{R"({"step":"packages"})", "packages"},
                                           TextCase{R"({"step":"p\u00e4ck"})", "p\xc3\xa4" "ck"},
                                           TextCase{R"({"action":"run"})", ""},
                                           TextCase{R"({"step":7})", ""},
                                           TextCase{R"({"step":null})", ""},
                                           TextCase{R"({"step":true})", ""},
                                           TextCase{R"({"step":["packages"]})", ""},
                                           TextCase{R"({"step":{"name":"packages"}})", ""}));

// The whole text is compared, so a changed key order or an added space fails just as a wrong value
// does. Each event is a temporary that lives to the end of its full expression, long enough for
// the raw pointer passed to RenderEvent.
TEST(EventTest, RendersCompactlyWithKeysInProtocolOrder) {
  EXPECT_EQ(RenderEvent(OutputEvent("$ echo \"hi\"").get()),
            R"({"type":"output","line":"$ echo \"hi\""})");
  EXPECT_EQ(RenderEvent(ErrorEvent("packages", "Unknown setup step.").get()),
            R"({"type":"error","step":"packages","message":"Unknown setup step."})");
  EXPECT_EQ(RenderEvent(DoneEvent("catalog", 3).get()),
            R"({"type":"done","step":"catalog","exit_code":3})");
  EXPECT_EQ(RenderEvent(TypeOnlyEvent("rollback_complete").get()), R"({"type":"rollback_complete"})");
  // The three credential events share type and username and differ in the last key: the password
  // itself, or a flag that stands in its place. A browser must therefore look at which key is
  // present.
  EXPECT_EQ(RenderEvent(AdminCredentialsEvent("pw").get()),
            R"({"type":"admin_credentials","username":"admin","password":"pw"})");
  EXPECT_EQ(RenderEvent(AdminCredentialsOnTerminalEvent().get()),
            R"({"type":"admin_credentials","username":"admin","password_printed_to_terminal":true})");
  EXPECT_EQ(RenderEvent(AdminCredentialsDryRunEvent().get()),
            R"({"type":"admin_credentials","username":"admin","dry_run":true})");
}

TEST(EventTest, KeepsValidUtf8AsIs) {
  EXPECT_EQ(RenderEvent(OutputEvent("gr\xc3\xbc\xc3\x9f").get()),
            "{\"type\":\"output\",\"line\":\"gr\xc3\xbc\xc3\x9f\"}");
}

TEST(EventTest, InvalidUtf8GivesTheEmptyObject) {
  // In order: a byte that UTF-8 never uses, a two-byte sequence cut off after its lead byte, an
  // encoded surrogate (U+D800), and an overlong form of the slash.
  for (const std::string_view bad : {"\xff", "ok \xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
    EXPECT_EQ(RenderEvent(OutputEvent(bad).get()), "{}") << bad;
    // The step is valid here and only the message is bad, yet the whole event is lost, not just
    // that member.
    EXPECT_EQ(RenderEvent(ErrorEvent("admin", bad).get()), "{}") << bad;
  }
  EXPECT_EQ(RenderEvent(nullptr), "{}");
}

// Leaves package_manager_error and suggested_repo_os_paths unset, so the state event below must
// show them as "" and [] instead of dropping the keys.
StateReport SampleReport() {
  StateReport r;
  r.distro = "debian";
  r.version = "12";
  r.package_manager = "apt";
  r.pretty_name = "Debian GNU/Linux 12 (bookworm)";
  r.arch = "x86_64";
  r.codename = "bookworm";
  r.hostname = "host1";
  r.completed = {"admin", "catalog"};
  r.finished = false;
  r.setup_version = "26.0.0~pre1921.485353610";
  r.peer_is_loopback = true;
  r.dry_run = false;
  r.subscription_credentials_in_browser = true;
  r.subscription_credentials_on_terminal = false;
  r.platform_supported = true;
  r.package_manager_supported = true;
  r.repo_os_path = "Debian_12";
  r.known_repo_os_paths = {"Debian_12", "EL_9"};
  r.tape_support = false;
  r.allow_tape_repositories = false;
  return r;
}

TEST(EventTest, StateEventHasEveryKeyInOrder) {
  // The second piece uses the delimiter x because the pretty name ends in a parenthesis followed
  // by a quote, which would close a plain raw string too early.
  EXPECT_EQ(RenderEvent(StateEvent(SampleReport()).get()),
            R"({"type":"state","distro":"debian","version":"12","package_manager":"apt",)"
            R"x("pretty_name":"Debian GNU/Linux 12 (bookworm)","arch":"x86_64",)x"
            R"("codename":"bookworm","hostname":"host1","completed":["admin","catalog"],)"
            R"("finished":false,"setup_version":"26.0.0~pre1921.485353610",)"
            R"("peer_is_loopback":true,"dry_run":false,)"
            R"("subscription_credentials_in_browser":true,)"
            R"("subscription_credentials_on_terminal":false,"platform_supported":true,)"
            R"("package_manager_supported":true,"package_manager_error":"",)"
            R"("repo_os_path":"Debian_12","known_repo_os_paths":["Debian_12","EL_9"],)"
            R"("suggested_repo_os_paths":[],"tape_support":false,)"
            R"("allow_tape_repositories":false})");
}

TEST(EventTest, StateEventWithInvalidUtf8AnywhereGivesTheEmptyObject) {
  StateReport in_text = SampleReport();
  in_text.pretty_name = "Debian \xff";
  EXPECT_EQ(RenderEvent(StateEvent(in_text).get()), "{}");
  // Starts from a fresh sample, so the bad array element is the only invalid text and the valid
  // "EL_9" before it does not save the event.
  StateReport in_array = SampleReport();
  in_array.suggested_repo_os_paths = {"EL_9", "\xfe"};
  EXPECT_EQ(RenderEvent(StateEvent(in_array).get()), "{}");
}

}  // namespace
}  // namespace norvex
