// The terminal wizard's questions answered from a string and shown on string streams, as a
// terminal would see them: the choices they give, the reasons they stop, and the line
// breaks printed where the input ended without one.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "exec/setup_context.h"
#include "host/os_info.h"
#include "host/platform.h"
#include "setup/subscription.h"
#include "terminal/prompt.h"
#include "terminal/terminal_choices.h"

namespace norvex {
namespace {

// Drives AskWizardChoices with typed answers held in a string and checks the resulting choices,
// the questions shown and the error text. Ask builds the streams, runs the wizard once and returns
// the three results as a WizardRun. On a recognised host the questions come in a fixed order: tape
// support, vendor repositories if tape is wanted, repository, then subscription credentials. An
// unrecognised host first has to pick and confirm a repository, so its answer strings begin with
// those lines.
constexpr const char kTapeQuestion[] = "Install tape support? (yes/no) [yes]: ";
// Shown just when tape support was accepted, so an answer string that starts with "no" must not
// contain a line for it.
constexpr const char kVendorQuestion[] =
    "Allow enabling vendor dependency repositories if needed (entitled RHEL or registered "
    "SUSE PackageHub)? (yes/no) [no]: ";
// An empty answer means subscription, which leads on to the credential questions. Tests that don't
// want those have to type "community".
constexpr const char kRepositoryQuestion[] = "Repository (community/subscription) [subscription]: ";
constexpr const char kCredentialsRequired[] = "Subscription login and password are required.\n";
// Follows the specific reason when a selection is invalid, and stands alone when the user declines
// the untested combination.
constexpr const char kNoRepository[] = "No Norvex repository selected.\n";

OsInfo AptHost(std::string id, std::string version) {
  OsInfo os;
  os.id = std::move(id);
  os.version_id = std::move(version);
  os.package_manager = PackageManager::Apt;
  return os;
}

// What one wizard run left behind. The choices are empty when the wizard stopped, and err then
// holds the reason.
struct WizardRun {
  std::optional<TerminalChoices> choices;
  std::string out;
  std::string err;
};

// Each line break in the answers ends one reply, and running out of text acts as the end of input.
// An exception from the wizard passes through to the caller, so no WizardRun is returned then.
WizardRun Ask(const OsInfo& os, const std::string& answers, bool dry_run = false) {
  std::istringstream in(answers);
  std::ostringstream out;
  std::ostringstream err;
  const SetupContext setup(dry_run);
  WizardRun run;
  run.choices = AskWizardChoices(setup, os, terminal::PromptInput{in, -1}, {out, err});
  run.out = out.str();
  run.err = err.str();
  return run;
}

// Answers paired with the choices they must produce; login and password stay empty where no
// credentials are expected.
struct ChoiceCase {
  const char* what;
  std::string answers;
  bool dry_run;
  std::string repository;
  bool tape;
  bool vendor_repositories;
  std::string login;
  std::string password;
};

TEST(WizardChoices, AnswersOnARecognisedHostGiveTheirChoices) {
  // Read the answers line by line. In "\n\n\nsub-user\nsub-secret\n" the three empty lines take
  // the defaults yes, no and subscription, and the last two lines are the login and password. With
  // "no\ncommunity\n" the second line already answers the repository question.
  const ChoiceCase cases[] = {
      {"all defaults but community", "\n\ncommunity\n", false, "community", true, false, "", ""},
      {"vendor repositories allowed", "yes\nyes\ncommunity\n", false, "community", true, true,
       "", ""},
      {"no tape support asks nothing about vendors", "no\ncommunity\n", false, "community",
       false, false, "", ""},
      {"subscription with its credentials", "\n\n\nsub-user\nsub-secret\n", false,
       "subscription", true, false, "sub-user", "sub-secret"},
      {"the last answer without its line break", "\n\n\nsub-user\nsub-secret", false,
       "subscription", true, false, "sub-user", "sub-secret"},
      {"subscription under --dry asks for no credentials", "\n\n\n", true, "subscription",
       true, false, "", ""},
  };
  for (const ChoiceCase& c : cases) {
    const WizardRun run = Ask(AptHost("debian", "12"), c.answers, c.dry_run);
    // A failure here ends the whole test, not just this case, because the checks below dereference
    // the choices.
    ASSERT_TRUE(run.choices) << c.what << ": " << run.err;
    EXPECT_EQ(run.err, "") << c.what;
    EXPECT_EQ(run.choices->repo_os_path, "Debian_12") << c.what;
    EXPECT_EQ(run.choices->repository, c.repository) << c.what;
    EXPECT_EQ(run.choices->tape.tape_support, c.tape) << c.what;
    EXPECT_EQ(run.choices->tape.allow_tape_repositories, c.vendor_repositories) << c.what;
    EXPECT_EQ(run.choices->login, c.login) << c.what;
    EXPECT_EQ(run.choices->password, c.password) << c.what;
    // The curl configuration must match the credentials given and stay empty without them, which
    // includes a subscription chosen in a dry run.
    EXPECT_EQ(run.choices->credential_config,
              c.login.empty() ? "" : CurlCredentialConfig(c.login, c.password))
        << c.what;
    EXPECT_EQ(run.out.find(kVendorQuestion) != std::string::npos, c.tape) << c.what;
  }
}

TEST(WizardChoices, ShowsEachQuestionOnceInOrder) {
  // The answers come from a string and are not echoed, so the expected prompts run together
  // without line breaks between them.
  const WizardRun run = Ask(AptHost("debian", "12"), "\n\n\nsub-user\nsub-secret\n");
  EXPECT_EQ(run.out, std::string(kTapeQuestion) + kVendorQuestion + kRepositoryQuestion +
                         "Subscription login: Subscription password: ");
}

TEST(WizardChoices, DryRunSaysWhereTheCredentialsWouldBeAsked) {
  // Three answers are enough: the notice takes the place of the login and password questions.
  const WizardRun run = Ask(AptHost("debian", "12"), "\n\n\n", true);
  EXPECT_EQ(run.out, std::string(kTapeQuestion) + kVendorQuestion + kRepositoryQuestion +
                         "Dry run: subscription credentials would be requested before the "
                         "repository script download.\n");
}

// At the end of input every question gets the line break the user did not type, so that
// the reason stands on a line of its own.
TEST(WizardChoices, EndOfInputEndsEachQuestionsLineAndStopsWithTheReason) {
  // With no input the first three questions fall back to their defaults, which selects
  // subscription. The empty login then stops the wizard, so the password prompt must not appear.
  const WizardRun run = Ask(AptHost("debian", "12"), "");
  EXPECT_FALSE(run.choices);
  EXPECT_EQ(run.out, std::string(kTapeQuestion) + "\n" + kVendorQuestion + "\n" +
                         kRepositoryQuestion + "\nSubscription login: \n");
  EXPECT_EQ(run.err, kCredentialsRequired);
}

TEST(WizardChoices, RefusedAnswersStopWithTheirReason) {
  struct Case {
    const char* what;
    OsInfo os;
    std::string answers;
    std::string err;
  };
  // The numbers 0 and size + 1 lie just outside the valid range on either side, and the upper one
  // is computed so that it follows the list as it grows. In "1\n\n" the first entry is picked, but
  // the empty line takes the confirmation's default of no.
  const Case cases[] = {
      {"an unknown repository", AptHost("debian", "12"), "\n\nmirror\n",
       "Choose community or subscription.\n"},
      {"an empty login", AptHost("debian", "12"), "\n\n\n\nsub-secret\n", kCredentialsRequired},
      {"an empty password", AptHost("debian", "12"), "\n\n\nsub-user\n\n", kCredentialsRequired},
      {"the input ends before the password", AptHost("debian", "12"), "\n\n\nsub-user\n",
       kCredentialsRequired},
      {"list number 0", AptHost("plainos", "3"), "0\n",
       std::string("Invalid selection.\n") + kNoRepository},
      {"a list number past the end", AptHost("plainos", "3"),
       std::to_string(KnownRepositoryOsPaths().size() + 1) + "\n",
       std::string("Invalid selection.\n") + kNoRepository},
      {"a repository name with a slash", AptHost("plainos", "3"), "../Debian_12\n",
       std::string("Invalid repository name.\n") + kNoRepository},
      {"the untested combination not confirmed", AptHost("plainos", "3"), "1\n\n",
       kNoRepository},
  };
  for (const Case& c : cases) {
    const WizardRun run = Ask(c.os, c.answers);
    EXPECT_FALSE(run.choices) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
  }
}

TEST(WizardChoices, UnrecognisedHostOffersTheKnownRepositoriesAndTakesTheConfirmedOne) {
  const std::vector<std::string>& known = KnownRepositoryOsPaths();
  // The test picks entry 2 and reads known[1], so a shorter list has to stop it here.
  ASSERT_GE(known.size(), 2u);
  OsInfo os = AptHost("plainos", "3");
  os.pretty_name = "Plain OS 3";
  // "2" picks the second entry, "yes" confirms it, the two empty lines take the tape and vendor
  // defaults, and "community" avoids the credential questions.
  const WizardRun by_number = Ask(os, "2\nyes\n\n\ncommunity\n");
  ASSERT_TRUE(by_number.choices) << by_number.err;
  EXPECT_EQ(by_number.choices->repo_os_path, known[1]);
  EXPECT_TRUE(by_number.out.starts_with(
      "\nThis Linux distribution was not recognised.\nNorvex has no repository specifically "
      "for \"Plain OS 3\""))
      << by_number.out;
  // The list is numbered from 1, so the typed number is one more than the index into known.
  EXPECT_NE(by_number.out.find("  1) " + known[0] + "\n  2) " + known[1] + "\n"),
            std::string::npos);
  EXPECT_NE(by_number.out.find("Install from " + known[1] +
                               " even though this combination is untested? (yes/no) [no]: "),
            std::string::npos);

  // The full name is accepted in place of a number, and it needs the same confirmation.
  const WizardRun by_name = Ask(os, known.back() + "\nyes\n\n\ncommunity\n");
  ASSERT_TRUE(by_name.choices) << by_name.err;
  EXPECT_EQ(by_name.choices->repo_os_path, known.back());
}

// The digits exceed even a 64-bit integer, so the conversion itself fails. Unlike "0", this leaves
// the wizard as an exception and not as empty choices with a message.
TEST(WizardChoices, ListNumberTooLongToReadIsAnError) {
  EXPECT_THROW(Ask(AptHost("plainos", "3"), "99999999999999999999999999\n"), std::out_of_range);
}

}  // namespace
}  // namespace norvex
