/*
 * Checks the text side of setup commands, without starting a process: quoting for a shell,
 * argument vectors, preview lines and the removal of secrets. Quoting and redaction are tables of
 * cases run through parameterised tests. The preview cases build a command by hand or by a factory
 * and compare whole strings, so a change in the quoting shows there as well.
 */
#include "exec/setup_command.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvex {
namespace {

// The words are one argument list and the expected text is the whole joined line, with single
// spaces between words.
struct QuoteCase {
  std::vector<std::string> words;
  std::string expected;
};

// Printed readably, so that the discovered test names stay the same from build to build.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.words); }

class ShellQuoteJoinTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(ShellQuoteJoinTest, QuotesForPosixShell) {
  EXPECT_EQ(ShellQuoteJoin(GetParam().words), GetParam().expected);
}

// A single quote cannot stand inside single quotes, so the quoted part is closed, \' is written
// outside it and a new part is opened: it's becomes 'it'\''s'. An empty word must appear as '' or
// the shell would drop it, whereas an empty list gives an empty line. Newlines and tabs stay as
// they are inside the quotes.
INSTANTIATE_TEST_SUITE_P(
    Words, ShellQuoteJoinTest,
    ::testing::Values(
        QuoteCase{{}, ""},
        QuoteCase{{"plain"}, "plain"},
        QuoteCase{{""}, "''"},
        QuoteCase{{"a b"}, "'a b'"},
        QuoteCase{{"it's"}, "'it'\\''s'"},
        QuoteCase{{"'"}, "''\\'''"},
        QuoteCase{{"line1\nline2"}, "'line1\nline2'"},
        QuoteCase{{"a\tb"}, "'a\tb'"},
        QuoteCase{{"key=value%^,:/.-_+@"}, "key=value%^,:/.-_+@"},
        QuoteCase{{"x", "", "y z"}, "x '' 'y z'"},
        // Each special character alone forces quoting.
        QuoteCase{{"\"", "\\", "$", "`", "|", "&", ";", "<", ">", "(", ")", "[", "]", "{", "}",
                   "*", "?", "~", "!", "#"},
                  "'\"' '\\' '$' '`' '|' '&' ';' '<' '>' '(' ')' '[' ']' '{' '}' '*' '?' '~' "
                  "'!' '#'"},
        QuoteCase{{"$HOME"}, "'$HOME'"}));

TEST(CommandPreviewTest, ToolAloneWhenNoArguments) {
  EXPECT_EQ(CommandPreview(SystemctlCommand({})), "systemctl");
}

TEST(CommandPreviewTest, PathArgumentsFollowArgumentsByName) {
  // After bash -c and its script, the next word becomes $0. So "norvex-setup" is $0, systemctl is
  // $1 and postgresql-setup is $2; without that filler word the numbers in the script would be off
  // by one.
  SetupCommand command{SetupTool::Bash,
                       {"-c", "\"$1\" enable x\n\"$2\" --initdb", "norvex-setup"},
                       {SetupTool::Systemctl, SetupTool::PostgresqlSetup}};
  // The argument vector holds the raw words. Quotes appear only in the preview, and there only
  // around the script, the one word that needs them.
  EXPECT_EQ(CommandArgv(command),
            (std::vector<std::string>{"bash", "-c", "\"$1\" enable x\n\"$2\" --initdb",
                                      "norvex-setup", "systemctl", "postgresql-setup"}));
  EXPECT_EQ(CommandPreview(command),
            "bash -c '\"$1\" enable x\n\"$2\" --initdb' norvex-setup systemctl postgresql-setup");
}

TEST(CommandPreviewTest, InvalidToolIsRefused) {
  // A cast lets a number without a tool through the compiler, so the refusal has to come at run
  // time.
  SetupCommand command{static_cast<SetupTool>(34), {}, {}};
  EXPECT_THROW(
      {
        try {
          // The inner handler compares the message and throws the same exception on, so that
          // EXPECT_THROW can check its type as well.
          CommandPreview(command);
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "Invalid norvex-setup command tool");
          throw;
        }
      },
      std::invalid_argument);
  // The tool itself is valid here, which shows that the path arguments are checked too.
  SetupCommand bad_path_arg{SetupTool::Sh, {}, {static_cast<SetupTool>(-1)}};
  EXPECT_THROW(CommandArgv(bad_path_arg), std::invalid_argument);
}

struct FactoryCase {
  // A plain function pointer, so that one loop can call the factories in turn.
  SetupCommand (*factory)(std::vector<std::string>);
  std::string name;
};

TEST(CommandFactoryTest, EachFactoryNamesItsToolAndKeepsArguments) {
  const std::vector<FactoryCase> cases = {
      {BashCommand, "bash"},         {CurlCommand, "curl"},
      {InstallCommandOf, "install"}, {ChownCommand, "chown"},
      {SystemctlCommand, "systemctl"}, {SuCommand, "su"},
      {ShCommand, "sh"},             {AptGetCommand, "apt-get"},
      {DnfCommand, "dnf"},           {YumCommand, "yum"},
      {ZypperCommand, "zypper"},     {RmCommand, "rm"},
      {A2enmodCommand, "a2enmod"},   {A2ensiteCommand, "a2ensite"},
      {A2enflagCommand, "a2enflag"}, {XdgOpenCommand, "xdg-open"},
      {OpenCommand, "open"},         {SensibleBrowserCommand, "sensible-browser"},
  };
  for (const FactoryCase& c : cases) {
    // The argument with a space must stay one element: a factory neither splits nor quotes, and
    // quoting is left to the preview.
    const SetupCommand command = c.factory({"one", "two words"});
    EXPECT_EQ(ToolName(command.tool), c.name);
    EXPECT_EQ(command.args, (std::vector<std::string>{"one", "two words"})) << c.name;
    EXPECT_TRUE(command.path_args.empty()) << c.name;
  }
}

struct RedactCase {
  std::string text;
  // The order of the secrets must not change the result, and an empty one is ignored.
  std::vector<std::string> secrets;
  std::string expected;
};

// Printed readably, so that the discovered test names stay the same from build to build.
void PrintTo(const RedactCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class RedactSecretsTest : public ::testing::TestWithParam<RedactCase> {};

TEST_P(RedactSecretsTest, ReplacesEveryOccurrence) {
  EXPECT_EQ(RedactSecrets(GetParam().text, GetParam().secrets), GetParam().expected);
}

// Matches that overlap merge into one marker, while matches that only touch keep one each. In
// "aaaa" the secret "aa" matches at 0, 1 and 2, which is one stretch; "hunter2hunter2" has two
// matches side by side and gives two markers. With "abc" at 0 to 2 and "cdefgh" at 2 to 7 the
// shared c joins them. A secret is also found in its escaped form: in the JSON case the text has a
// backslash and a t where the secret has a real tab.
INSTANTIATE_TEST_SUITE_P(
    Texts, RedactSecretsTest,
    ::testing::Values(
        RedactCase{"password=hunter2", {"hunter2"}, "password=[redacted]"},
        RedactCase{"hunter2hunter2", {"hunter2"}, "[redacted][redacted]"},
        RedactCase{"a hunter2 b hunter2", {"hunter2"}, "a [redacted] b [redacted]"},
        RedactCase{"nothing here", {""}, "nothing here"},
        RedactCase{"keep", {}, "keep"},
        // Overlapping occurrences are one stretch.
        RedactCase{"aaaa", {"aa"}, "[redacted]"},
        RedactCase{"aaa", {"aa"}, "[redacted]"},
        // The marker is never searched: only the text as the tool printed it.
        RedactCase{"s1 red", {"s1", "red"}, "[redacted] [redacted]"},
        RedactCase{"user:pass", {"", "user", "pass"}, "[redacted]:[redacted]"},
        // A login that begins the password, in either order.
        RedactCase{"acme:acme-S3cret!", {"acme", "acme-S3cret!"}, "[redacted]:[redacted]"},
        RedactCase{"acme:acme-S3cret!", {"acme-S3cret!", "acme"}, "[redacted]:[redacted]"},
        // Two secrets overlapping in the text: neither keeps a piece.
        RedactCase{"abcdefgh", {"abc", "cdefgh"}, "[redacted]"},
        // The spellings of the curl configuration and of JSON.
        RedactCase{"user = \"acme:pa\\\"ss\\\\word\"", {"acme", "pa\"ss\\word"},
                   "user = \"[redacted]:[redacted]\""},
        RedactCase{"{\"password\":\"tab\\there\"}", {"tab\there"},
                   "{\"password\":\"[redacted]\"}"},
        RedactCase{"pa\"ss\\word", {"pa\"ss\\word"}, "[redacted]"}));

}  // namespace
}  // namespace norvex
