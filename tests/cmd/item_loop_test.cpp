// The item loop of an upload run: stop or continue after a failure, the summary, cancellation,
// checkpoint failures and the batch defaults.
#include "item_loop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/strings.h"

namespace strev::cli {
namespace item_loop_test {

// Records what the loop logs.
class recordingLogger final : public api::Logger {
 public:
  void Log(api::LogLevel level, std::string_view message) override {
    std::lock_guard lock(mu);
    lines.push_back(std::string(api::LogLevelName(level)) + " " + std::string(message));
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

struct loopCase {
  std::string name;
  bool continueAfterFailure;
  std::vector<std::string> wantRan;
  int wantCode;
  std::string wantText;
  size_t wantLogLines;
};

TEST(ItemLoopTest, ASecondFailingItemStopsTheRunOrIsSummarisedWhenTheLoopContinues) {
  const std::vector<loopCase> cases = {
      {"stop", false, {"a", "b"}, 1, "boom", 0},
      {"continue",
       true,
       {"a", "b", "c"},
       1,
       "queue completed with 1 of 3 item(s) failed [\"b\"]: boom",
       2},
  };
  for (const loopCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto logger = std::make_shared<recordingLogger>();
    std::vector<std::string> ran;
    Context ctx = Context::Background();
    auto err = processCLIPaths(ctx, {"a", "b", "c"}, tc.continueAfterFailure, kCLIItemDeadline, logger,
                               [&](Context&, const std::string& path) -> std::optional<Error> {
                                 ran.push_back(path);
                                 if (path == "b") return Error::New("boom");
                                 return std::nullopt;
                               });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(ran, tc.wantRan);
    EXPECT_EQ(cliExitCode(*err), tc.wantCode);
    EXPECT_EQ(err->message(), tc.wantText);
    EXPECT_EQ(logger->lines.size(), tc.wantLogLines);
    if (tc.continueAfterFailure) {
      EXPECT_EQ(logger->lines[0], "error queue: \"b\" failed, continuing with remaining items: boom");
      EXPECT_EQ(logger->lines[1], "warn queue: 1 of 3 item(s) failed: \"b\"");
    }
  }
}

TEST(ItemLoopTest, AFailureKeepsItsOwnExitStatusAndACheckpointFailureEndsAContinuingRun) {
  Context ctx = Context::Background();
  std::vector<std::string> ran;
  auto usage = processCLIPaths(ctx, {"a", "b"}, false, kCLIItemDeadline, nullptr,
                               [&](Context&, const std::string& path) -> std::optional<Error> {
                                 ran.push_back(path);
                                 return newCLIExitError(2, Error::New("refused"));
                               });
  ASSERT_TRUE(usage.has_value());
  EXPECT_EQ(cliExitCode(*usage), 2);
  EXPECT_EQ(ran, std::vector<std::string>{"a"});

  ran.clear();
  auto checkpoint = processCLIPaths(ctx, {"a", "b"}, true, kCLIItemDeadline, nullptr,
                                    [&](Context&, const std::string& path) -> std::optional<Error> {
                                      ran.push_back(path);
                                      return newCLIQueueCheckpointError(Error::New("disk full"));
                                    });
  ASSERT_TRUE(checkpoint.has_value());
  EXPECT_EQ(cliExitCode(*checkpoint), 1);
  EXPECT_EQ(checkpoint->message(), "disk full");
  EXPECT_EQ(ran, std::vector<std::string>{"a"});
}

TEST(ItemLoopTest, ACancelledRunIsAbortedBeforeTheNextItem) {
  // Cancelled before the first item: nothing runs.
  {
    Context ctx = Context::Background().WithCancel();
    ctx.Cancel();
    int calls = 0;
    auto err = processCLIPaths(ctx, {"a", "b", "c"}, true, kCLIItemDeadline, nullptr,
                               [&](Context&, const std::string&) -> std::optional<Error> {
                                 ++calls;
                                 return std::nullopt;
                               });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(err->message(), "aborted after 0 of 3 item(s): context canceled");
    EXPECT_EQ(cliExitCode(*err), 1);
    EXPECT_TRUE(err->Is(ErrCanceled));
  }
  // Cancelled while the first item runs, which itself reports nothing: the item fails with the
  // cancellation and the run ends there, also when the loop would continue after failures.
  {
    Context ctx = Context::Background().WithCancel();
    cliPreparationBatch batch = newCLIPreparationBatch({"a", "b", "c"}, api::Request{});
    std::vector<std::string> ran;
    auto err = processCLIPreparationItems(
        ctx, true, kCLIItemDeadline, nullptr,
        [&](Context&, const cliPreparationItem& item) -> std::pair<cliQueueOutcome, std::optional<Error>> {
          ran.push_back(item.originalPath);
          ctx.Cancel();
          return {cliQueueOutcome{}, std::nullopt};
        },
        batch, cliIO{});
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(ran, std::vector<std::string>{"a"});
    EXPECT_EQ(err->message(), "aborted after 0 of 3 item(s): context canceled");
  }
}

TEST(ItemLoopTest, AnEmptyListSucceedsWithoutRunningAnything) {
  Context ctx = Context::Background();
  int calls = 0;
  EXPECT_FALSE(processCLIPaths(ctx, {}, false, kCLIItemDeadline, nullptr,
                               [&](Context&, const std::string&) -> std::optional<Error> {
                                 ++calls;
                                 return Error::New("never");
                               })
                   .has_value());
  EXPECT_EQ(calls, 0);
}

TEST(ItemLoopTest, EachItemRunsUnderItsOwnDeadline) {
  Context ctx = Context::Background();
  std::vector<bool> had_deadline;
  auto err = processCLIPaths(ctx, {"a", "b"}, false, kCLIItemDeadline, nullptr,
                             [&](Context& item_ctx, const std::string&) -> std::optional<Error> {
                               had_deadline.push_back(item_ctx.Deadline().has_value());
                               return std::nullopt;
                             });
  EXPECT_FALSE(err.has_value());
  EXPECT_EQ(had_deadline, (std::vector<bool>{true, true}));
  EXPECT_FALSE(ctx.Deadline().has_value());
}

// A saved queue's checkpoint with scripted answers.
class scriptedQueue final : public cliQueueCheckpoint {
 public:
  Result<int64_t> start(Context&, std::string_view path) override {
    started.emplace_back(path);
    if (startError) return *startError;
    return static_cast<int64_t>(started.size());
  }
  Result<void> finish(int64_t row, const std::string& status, const std::vector<std::string>&, const std::string&,
                      const std::optional<Error>& err) override {
    finished.push_back(fmt::format("{}:{}:{}", row, status, err ? err->message() : ""));
    return Ok();
  }
  std::optional<Error> startError;
  std::vector<std::string> started;
  std::vector<std::string> finished;
};

TEST(ItemLoopTest, TheQueueCheckpointFramesEveryMember) {
  // A member that reports "interrupted" without an error fails with that status.
  {
    auto queue = std::make_shared<scriptedQueue>();
    cliPreparationBatch batch = newCLIPreparationBatch({"a"}, api::Request{});
    batch.queue = queue;
    Context ctx = Context::Background();
    auto err = processCLIPreparationItems(
        ctx, true, kCLIItemDeadline, nullptr,
        [](Context&, const cliPreparationItem&) -> std::pair<cliQueueOutcome, std::optional<Error>> {
          return {cliQueueOutcome{"interrupted", {}, "wf"}, std::nullopt};
        },
        batch, cliIO{});
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->message().find("queue item ended with status interrupted"), std::string::npos) << err->message();
    EXPECT_EQ(queue->finished, std::vector<std::string>{"1:interrupted:"});
  }
  // The same outcome without a queue succeeds.
  {
    cliPreparationBatch batch = newCLIPreparationBatch({"a"}, api::Request{});
    Context ctx = Context::Background();
    EXPECT_FALSE(processCLIPreparationItems(
                     ctx, false, kCLIItemDeadline, nullptr,
                     [](Context&, const cliPreparationItem&) -> std::pair<cliQueueOutcome, std::optional<Error>> {
                       return {cliQueueOutcome{"interrupted", {}, "wf"}, std::nullopt};
                     },
                     batch, cliIO{})
                     .has_value());
  }
  // A failed start stops the run before the item function runs, even when the loop continues.
  {
    auto queue = std::make_shared<scriptedQueue>();
    queue->startError = Error::New("save checkpoint: read-only");
    cliPreparationBatch batch = newCLIPreparationBatch({"a", "b"}, api::Request{});
    batch.queue = queue;
    Context ctx = Context::Background();
    int calls = 0;
    auto err = processCLIPreparationItems(
        ctx, true, kCLIItemDeadline, nullptr,
        [&](Context&, const cliPreparationItem&) -> std::pair<cliQueueOutcome, std::optional<Error>> {
          ++calls;
          return {cliQueueOutcome{}, std::nullopt};
        },
        batch, cliIO{});
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(queue->started, std::vector<std::string>{"a"});
    EXPECT_NE(err->As<cliQueueCheckpointError>(), nullptr);
  }
}

TEST(ItemLoopTest, BatchDefaultsReplaceIdentifiersButKeepAPlaylistChoiceAlreadyMade) {
  api::Request first;
  first.SourcePath = "/media/a.mkv";
  first.ExternalIDOverrides.TMDBID = 1;
  first.PlaylistInstruction = api::PlaylistInstruction{true, {"00800.mpls"}, false};
  cliPreparationBatch batch = newCLIPreparationBatch({"a", "b"}, first);
  EXPECT_TRUE(batch.request.SourcePath.empty());
  ASSERT_EQ(batch.items.size(), 2u);
  EXPECT_EQ(batch.items[1].externalIDs.TMDBID, 1);
  batch.items[1].playlistInstruction = api::PlaylistInstruction{};

  api::Request defaults;
  defaults.SourcePath = "/media/b.mkv";
  defaults.ExternalIDOverrides.IMDBID = 42;
  defaults.PlaylistInstruction = api::PlaylistInstruction{true, {"00001.mpls"}, false};
  const cliPreparationBatch next = batch.withDefaults(defaults);
  EXPECT_TRUE(next.request.SourcePath.empty());
  EXPECT_FALSE(next.items[0].externalIDs.TMDBID.has_value());
  EXPECT_EQ(next.items[0].externalIDs.IMDBID, 42);
  EXPECT_EQ(next.items[0].playlistInstruction.Selected, std::vector<std::string>{"00800.mpls"});
  EXPECT_EQ(next.items[1].playlistInstruction.Selected, std::vector<std::string>{"00001.mpls"});
}

}  // namespace item_loop_test
}  // namespace strev::cli
