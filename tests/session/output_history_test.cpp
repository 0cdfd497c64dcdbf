// The kept output of the steps: its bounds, what a fresh installation forgets, and what a
// follower of a running step is handed, also from another thread.

#include "session/output_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Clock = std::chrono::steady_clock;

// With this the deadline has already come, so a wait returns just what is there. kLongWait is for
// waits that another thread, or a run already over, should end much earlier.
constexpr auto kNoWait = std::chrono::milliseconds(0);
constexpr auto kLongWait = std::chrono::seconds(10);

// Returns an empty list both for a step without lines and for a step that is not in the history,
// so a check for emptiness alone cannot tell the two apart.
std::vector<std::string> Lines(const OutputHistory& history, const std::string& step) {
  for (const auto& s : history.Take().steps) {
    if (s.step == step) return s.lines;
  }
  return {};
}

// Both bounds apply together, and kept plus dropped must account for every appended line.
struct BoundCase {
  const char* name;
  std::size_t max_lines;
  std::size_t max_bytes;
  std::vector<std::string> appended;
  std::vector<std::string> kept;
  std::uint64_t dropped;
};

// Printed by its name, so that the discovered test names stay the same from build to build.
void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class OutputHistoryBoundTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(OutputHistoryBoundTest, KeepsTheNewestLinesAndCountsTheOthers) {
  const BoundCase& c = GetParam();
  OutputHistory history(c.max_lines, c.max_bytes);
  history.BeginRun("packages");
  for (const std::string& line : c.appended) history.Append(line);
  // Taken before EndRun, so the step must show up as running and the snapshot must offer a cursor
  // for following it.
  const OutputHistory::Snapshot snapshot = history.Take();
  ASSERT_EQ(snapshot.steps.size(), 1u);
  EXPECT_EQ(snapshot.steps[0].lines, c.kept);
  EXPECT_EQ(snapshot.steps[0].dropped_lines, c.dropped);
  EXPECT_TRUE(snapshot.steps[0].running);
  ASSERT_TRUE(snapshot.running);
  // The cursor counts the lines appended, not those kept: in the case "lines" it stands at 5
  // although only 3 are left. That lets a follower find out how many it missed.
  EXPECT_EQ(snapshot.running->lines_seen, c.appended.size());
}

// In "one_long_line", "ab" takes 3 of the 4 bytes and would fit, but the 9 bytes of "too long"
// push it out and then do not fit themselves, so nothing is kept and 2 are dropped.
INSTANTIATE_TEST_SUITE_P(
    Bounds, OutputHistoryBoundTest,
    ::testing::Values(
        BoundCase{"under_both", 3, 100, {"a", "b"}, {"a", "b"}, 0},
        BoundCase{"lines", 3, 100, {"1", "2", "3", "4", "5"}, {"3", "4", "5"}, 2},
        // Each line counts its line end: "aaaa\n" is 5 bytes, two fit in 10.
        BoundCase{"bytes", 100, 10, {"aaaa", "bbbb", "cccc"}, {"bbbb", "cccc"}, 1},
        BoundCase{"empty_lines_count_their_line_end", 100, 2, {"", "", ""}, {"", ""}, 1},
        // A line longer than the byte bound is not kept at all, but counted.
        BoundCase{"one_long_line", 100, 4, {"ab", "too long"}, {}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputHistoryTest, RecordsOnlyWhileAStepRuns) {
  OutputHistory history;
  // Without a running step there is nothing to attach the line to, so it is ignored, as is the
  // rollback line after EndRun.
  history.Append("before any run");
  history.BeginRun("catalog");
  history.Append("$ catalog");
  history.EndRun(R"({"type":"done","step":"catalog","exit_code":0})");
  history.Append("a rollback line");
  const OutputHistory::Snapshot snapshot = history.Take();
  ASSERT_EQ(snapshot.steps.size(), 1u);
  EXPECT_THAT(snapshot.steps[0].lines, ElementsAre("$ catalog"));
  EXPECT_FALSE(snapshot.steps[0].running);
  EXPECT_FALSE(snapshot.running);
}

TEST(OutputHistoryTest, ARetryAddsToTheStepAndRepositoryStartsAfresh) {
  OutputHistory history;
  history.BeginRun("repository");
  history.Append("repo 1");
  history.EndRun("{}");
  history.BeginRun("proxy");
  history.Append("proxy 1");
  history.EndRun("{}");
  // Beginning the same step again must neither create a second entry nor clear the first; the new
  // lines go behind the old ones.
  history.BeginRun("proxy");  // Retry keeps the failed attempt's lines, as the page does
  history.Append("proxy 2");
  history.EndRun("{}");
  EXPECT_THAT(Lines(history, "proxy"), ElementsAre("proxy 1", "proxy 2"));
  EXPECT_THAT(Lines(history, "repository"), ElementsAre("repo 1"));

  // Beginning this step clears the whole history, its own earlier "repo 1" included, while
  // beginning any other step here leaves the rest in place.
  history.BeginRun("repository");
  const OutputHistory::Snapshot snapshot = history.Take();
  ASSERT_EQ(snapshot.steps.size(), 1u) << "only the running repository step is left";
  EXPECT_EQ(snapshot.steps[0].step, "repository");
  EXPECT_THAT(snapshot.steps[0].lines, IsEmpty());
}

TEST(OutputHistoryTest, ARollbackForgetsEveryStepButNotARunningOne) {
  OutputHistory history;
  history.BeginRun("repository");
  history.Append("repo 1");
  history.EndRun("failed");
  EXPECT_EQ(history.Take().steps.at(0).outcome_event, "failed");
  history.BeginRun("packages");
  // While a step runs, Forget leaves everything alone, the finished steps too: "repo 1" is still
  // there afterwards. The same call takes effect once the run has ended.
  history.Forget();
  EXPECT_THAT(Lines(history, "repository"), ElementsAre("repo 1"));
  history.EndRun("done");
  history.Forget();
  EXPECT_THAT(history.Take().steps, IsEmpty());
}

TEST(OutputHistoryTest, AFollowerGetsTheNewLinesThenTheOutcome) {
  OutputHistory history;
  history.BeginRun("packages");
  history.Append("one");
  // The cursor is taken after "one" was appended and so stands behind it; the first wait finds
  // nothing new and must not hand that line out again.
  OutputHistoryCursor cursor = *history.Take().running;

  OutputHistoryUpdate update = history.WaitForUpdate(cursor, Clock::now() + kNoWait);
  EXPECT_THAT(update.lines, IsEmpty());
  EXPECT_EQ(update.outcome_event, "");

  // The runner may get ahead of the follower or fall behind it, so the three calls can arrive in
  // one update or in several.
  std::thread runner([&] {
    history.Append("two");
    history.Append("three");
    history.EndRun("outcome");
  });
  std::vector<std::string> seen;
  std::string outcome;
  // An empty outcome means that the run goes on. Lines are collected before the outcome is looked
  // at, because the last update may carry both.
  while (outcome.empty()) {
    update = history.WaitForUpdate(cursor, Clock::now() + kLongWait);
    EXPECT_EQ(update.skipped_lines, 0u);
    seen.insert(seen.end(), update.lines.begin(), update.lines.end());
    outcome = update.outcome_event;
  }
  // The runner uses history by reference, so it must be done before the test ends.
  runner.join();
  EXPECT_THAT(seen, ElementsAre("two", "three"));
  EXPECT_EQ(outcome, "outcome");
}

// The lines no longer kept are counted, never passed over silently.
TEST(OutputHistoryTest, AFollowerThatFellBehindTheBoundIsToldHowManyItMissed) {
  OutputHistory history(2, 1000);
  history.BeginRun("packages");
  history.Append("0");
  OutputHistoryCursor cursor = *history.Take().running;  // has seen "0"
  for (const char* line : {"1", "2", "3", "4"}) history.Append(line);
  const OutputHistoryUpdate update = history.WaitForUpdate(cursor, Clock::now() + kNoWait);
  // The cursor had seen 1 line, 5 were appended and the last 2 are kept, so "1" and "2" are the
  // skipped ones.
  EXPECT_EQ(update.skipped_lines, 2u);
  EXPECT_THAT(update.lines, ElementsAre("3", "4"));
  // The cursor moves past skipped lines as well, 1 + 2 + 2 = 5; otherwise the next wait would
  // report them again and not just hand over "5".
  EXPECT_EQ(cursor.lines_seen, 5u);
  history.Append("5");
  EXPECT_THAT(history.WaitForUpdate(cursor, Clock::now() + kNoWait).lines, ElementsAre("5"));
}

// A follower gets the running step's latest progress once, and it stays with the step.
TEST(OutputHistoryTest, ProgressIsKeptWithTheStepAndPassedToFollowers) {
  OutputHistory history;
  // Progress belongs to a running step, so this call must leave no trace in the run that begins
  // next.
  history.SetProgress("ignored: no run");
  history.BeginRun("packages");
  OutputHistoryCursor cursor = *history.Take().running;
  history.SetProgress("first");
  // Replaces "first" before the follower looked. Unlike lines, an overtaken progress event is not
  // delivered later or counted as skipped.
  history.SetProgress("second");
  OutputHistoryUpdate update = history.WaitForUpdate(cursor, Clock::now() + kNoWait);
  EXPECT_EQ(update.progress_event, "second");
  // Waiting again with the same cursor must not repeat an event already handed over.
  update = history.WaitForUpdate(cursor, Clock::now() + kNoWait);
  EXPECT_EQ(update.progress_event, "");
  history.EndRun("outcome");
  EXPECT_EQ(history.ProgressOf("packages"), "second");
  EXPECT_EQ(history.ProgressOf("catalog"), "");
  // A new run of the step clears its progress, although it keeps the lines of the earlier attempt.
  history.BeginRun("packages");
  EXPECT_EQ(history.ProgressOf("packages"), "");
}

TEST(OutputHistoryTest, StepTimesOfEveryStartedStep) {
  OutputHistory history;
  EXPECT_THAT(history.StepTimes(), IsEmpty());
  history.BeginRun("repository");
  history.EndRun("{\"type\":\"done\",\"step\":\"repository\",\"exit_code\":0}");
  history.BeginRun("packages");
  // The steps come in the order they began, and a running one is already listed.
  const std::vector<StepTime> times = history.StepTimes();
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0].step, "repository");
  EXPECT_FALSE(times[0].running);
  // The run ends almost at once, so no more than a lower bound can be checked.
  EXPECT_GE(times[0].seconds, 0);
  EXPECT_EQ(times[1].step, "packages");
  EXPECT_TRUE(times[1].running);
  history.EndRun("{}");
  history.BeginRun("repository");  // a fresh installation forgets the others
  ASSERT_EQ(history.StepTimes().size(), 1u);
}

// Every line of a run goes to the record, between a line for its start and one with its
// duration and outcome.
TEST(OutputHistoryTest, RunsAreRecordedWithTheirOutcome) {
  // Declared before the history, which is given a pointer to it: locals are destroyed in reverse
  // order, so the record outlives its user.
  RunRecord record = RunRecord::InMemory(std::chrono::system_clock::now());
  // The bound of 2 lines applies to the kept output only: the record must still contain all of
  // "1", "2" and "3".
  OutputHistory history(2, 1000);
  history.RecordTo(&record);
  history.Append("before any run");
  history.BeginRun("packages");
  for (const char* line : {"1", "2", "3"}) history.Append(line);
  history.EndRun("{\"type\":\"done\",\"step\":\"packages\",\"exit_code\":0}");
  history.BeginRun("catalog");
  // The type in the outcome event decides the closing line: "done" gives "ended" with the exit
  // status, "error" gives "failed" with the message.
  history.EndRun("{\"type\":\"error\",\"step\":\"catalog\",\"message\":\"Setup interrupted by SIGTERM.\"}");
  const std::string text = record.Contents();
  // The pattern must match the whole text, so it also shows that the line appended before any run
  // was not recorded.
  EXPECT_THAT(text, testing::MatchesRegex(
                        "Step packages started\\.\n1\n2\n3\n"
                        "Step packages ended after [0-9]+\\.[0-9] s with exit status 0\\.\n"
                        "Step catalog started\\.\n"
                        "Step catalog failed after [0-9]+\\.[0-9] s: Setup interrupted by SIGTERM\\.\n"));
}

TEST(OutputHistoryTest, TheNextRunIsAnnouncedWithTheStepsKeptLines) {
  OutputHistory history;
  history.BeginRun("proxy");
  history.Append("first attempt");
  const std::uint64_t first_run = history.Take().running->run_id;
  history.EndRun("failed");
  // The run with this id does not count as coming after itself, so with no newer one the wait ends
  // without a result.
  EXPECT_FALSE(history.WaitForRunAfter(first_run, Clock::now() + kNoWait));

  std::thread retry([&] {
    history.BeginRun("proxy");
    history.Append("second attempt");
  });
  std::optional<OutputHistory::RunStart> start =
      history.WaitForRunAfter(first_run, Clock::now() + kLongWait);
  // Joining here fixes the order: "second attempt" is in the history before "more" is appended,
  // however the two threads were scheduled.
  retry.join();
  ASSERT_TRUE(start);
  EXPECT_EQ(start->step.step, "proxy");
  EXPECT_TRUE(start->step.running);
  // The announcement may come before or after "second attempt" was appended, so the size itself is
  // not fixed. The cursor must match the lines handed over in either case, and its count includes
  // those of the earlier attempt.
  EXPECT_EQ(start->cursor.lines_seen, start->step.lines.size());
  history.Append("more");
  // The announcement and the updates after it hold each line once.
  std::vector<std::string> seen = start->step.lines;
  const OutputHistoryUpdate update = history.WaitForUpdate(start->cursor, Clock::now() + kNoWait);
  seen.insert(seen.end(), update.lines.begin(), update.lines.end());
  EXPECT_THAT(seen, ElementsAre("first attempt", "second attempt", "more"));
}

TEST(OutputHistoryTest, AFollowerOfARunThatWasReplacedIsToldItEnded) {
  OutputHistory history;
  history.BeginRun("admin");
  // The cursor belongs to this run, not to the step's name, so the second run of "admin" must not
  // pass for the one being followed.
  OutputHistoryCursor cursor = *history.Take().running;
  history.EndRun("");  // an outcome that never got recorded
  history.BeginRun("admin");
  // The replaced run left an empty outcome, which a follower would read as still running; an error
  // event naming the step is given in its place.
  const OutputHistoryUpdate update = history.WaitForUpdate(cursor, Clock::now() + kNoWait);
  EXPECT_THAT(update.outcome_event, ::testing::HasSubstr(R"("type":"error","step":"admin")"));
}

// A follower handed an ended run, before it first waits: a rollback or a fresh installation
// forgets the run, and the follower is told at once, not left waiting for lines.
TEST(OutputHistoryTest, AFollowerOfARunForgottenMeanwhileIsToldItEnded) {
  // Covers both ways a finished run can vanish: Forget, and beginning the repository step again.
  for (const bool rollback : {true, false}) {
    OutputHistory history;
    history.BeginRun("packages");
    history.Append("unpacking");
    history.Append("setting up");
    history.EndRun("packages done");
    // With 0 as the last run seen, the ended run counts as a later one and is found.
    std::optional<OutputHistory::RunStart> run = history.RunOfStep("packages", 0);
    ASSERT_TRUE(run);
    if (rollback) {
      history.Forget();
    } else {
      history.BeginRun("repository");
    }
    // The long deadline is not meant to be used up: the cursor's run is gone, so the error event
    // must come back without waiting, and the kept "packages done" is no longer available.
    const OutputHistoryUpdate update = history.WaitForUpdate(run->cursor, Clock::now() + kLongWait);
    EXPECT_THAT(update.outcome_event, ::testing::HasSubstr(R"("type":"error","step":"packages")"))
        << (rollback ? "rollback" : "repository again");
    EXPECT_THAT(update.lines, IsEmpty());
  }
}

TEST(OutputHistoryTest, ARunOfAStepIsFoundWhileItRunsOrWhenItBeganAfterAGivenRun) {
  OutputHistory history;
  history.BeginRun("catalog");
  history.EndRun("catalog done");
  // Stands for the newest run at the time a request arrives. An ended run is found only if it
  // began after that one, so the finished "catalog" run does not qualify.
  const std::uint64_t before = history.LastRunId();
  EXPECT_FALSE(history.RunOfStep("catalog", before)) << "ended before: not this request's run";

  history.BeginRun("admin");
  history.Append("creating");
  // Running: found whatever run the request saw last.
  for (const std::uint64_t after : {before, history.LastRunId()}) {
    const std::optional<OutputHistory::RunStart> run = history.RunOfStep("admin", after);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->step.running);
    EXPECT_THAT(run->step.lines, ElementsAre("creating"));
    EXPECT_EQ(run->cursor.lines_seen, 1u);
  }
  EXPECT_FALSE(history.RunOfStep("proxy", 0));
  EXPECT_FALSE(history.StepHistory("admin")) << "no result while it runs";

  history.EndRun("admin done");
  // Ended: found only for a request that arrived before it began; followed, it ends at once.
  EXPECT_FALSE(history.RunOfStep("admin", history.LastRunId()));
  std::optional<OutputHistory::RunStart> run = history.RunOfStep("admin", before);
  ASSERT_TRUE(run);
  // The cursor already stands behind "creating", so what is left to deliver is the outcome, and it
  // comes although the deadline has passed.
  EXPECT_EQ(history.WaitForUpdate(run->cursor, Clock::now() + kNoWait).outcome_event, "admin done");
  const std::optional<OutputHistory::StepSnapshot> kept = history.StepHistory("admin");
  ASSERT_TRUE(kept);
  EXPECT_THAT(kept->lines, ElementsAre("creating"));
  EXPECT_EQ(kept->outcome_event, "admin done");

  // Rolled back: nothing is found, so nothing is followed or answered from it.
  history.Forget();
  EXPECT_FALSE(history.RunOfStep("admin", before));
  EXPECT_FALSE(history.StepHistory("admin"));
}

}  // namespace
}  // namespace norvex
