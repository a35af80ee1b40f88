// The plain item runner over a scripted core: the request it starts, the stage messages it
// prints to the end, and how the operation's end becomes the item's result.
#include "item_runner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "api/failure.h"
#include "errors.h"

namespace strev::cli {
namespace item_runner_test {

api::WorkflowEvent event(uint64_t seq, std::string phase, std::string message) {
  api::WorkflowEvent e;
  e.Sequence = seq;
  e.Phase = std::move(phase);
  e.Message = std::move(message);
  return e;
}

// Answers the operation's status from a script, one entry per read, and its events by sequence.
class operationCore final : public cliWorkflowCore {
 public:
  Result<void> ShutdownWorkflowCoordinator(Context&) override { return Ok(); }
  Result<void> Close() override { return Ok(); }
  std::pair<int64_t, std::optional<Error>> DeleteAllHistoryReleases(Context&, std::string_view) override {
    return {0, std::nullopt};
  }
  Result<void> DeleteHistoryRelease(Context&, std::string_view, std::string_view) override { return Ok(); }
  Result<api::ReleaseWorkflowCurrent> StartReleaseWorkflowUpload(
      Context&, std::string_view owner, const api::CreateReleaseWorkflowUploadRequest& request) override {
    owners.emplace_back(owner);
    requests.push_back(request);
    if (startError) return *startError;
    api::ReleaseWorkflowCurrent current;
    current.Workflow.ID = api::WorkflowID("wf-1");
    api::WorkflowOperationStatus op;
    op.ID = api::WorkflowOperationID("op-1");
    op.WorkflowID = api::WorkflowID("wf-1");
    current.Operation = op;
    return current;
  }
  Result<api::WorkflowOperationStatus> ReleaseWorkflowOperation(Context&, std::string_view, const api::WorkflowID&,
                                                                const api::WorkflowOperationID&) override {
    const size_t i = std::min(reads++, statuses.size() - 1);
    // Events become visible as the operation advances.
    visible = std::min(events.size(), visible + 1);
    return statuses[i];
  }
  Result<std::vector<api::WorkflowEvent>> ReleaseWorkflowOperationEvents(Context&, std::string_view,
                                                                         const api::WorkflowID&,
                                                                         const api::WorkflowOperationID&,
                                                                         uint64_t after, int64_t) override {
    std::vector<api::WorkflowEvent> out;
    for (size_t i = 0; i < visible; ++i) {
      if (events[i].Sequence > after) out.push_back(events[i]);
    }
    return out;
  }

  std::optional<Error> startError;
  std::vector<api::WorkflowOperationStatus> statuses;
  std::vector<api::WorkflowEvent> events;
  size_t visible = 0;
  size_t reads = 0;
  std::vector<std::string> owners;
  std::vector<api::CreateReleaseWorkflowUploadRequest> requests;
};

api::WorkflowOperationStatus status(std::string word, std::vector<api::WorkflowFailure> failures = {}) {
  api::WorkflowOperationStatus s;
  s.Status = api::StageStatus(word);
  s.Failures = std::move(failures);
  return s;
}

struct runResult {
  cliQueueOutcome outcome;
  std::optional<Error> err;
  std::string out;
};

runResult runOne(std::shared_ptr<operationCore> core, cliOptions options = {}, givenFlags given = {}) {
  std::ostringstream out;
  cliItemRunnerInputs inputs;
  inputs.core = core;
  inputs.options = options;
  inputs.given = std::move(given);
  inputs.configuredScreens = 4;
  inputs.io.out = &out;
  inputs.io.errOut = &out;
  const cliItemFunction fn = plainItemRunner(inputs, std::chrono::milliseconds(1));
  Context ctx = Context::Background();
  auto [outcome, err] = fn(ctx, cliPreparationItem{"/home/u/Movies/a.mkv", {}, {}});
  return {outcome, err, out.str()};
}

TEST(ItemRunnerTest, EveryStageMessageIsPrintedOnceUntilTheUploadCompletes) {
  auto core = std::make_shared<operationCore>();
  // The engine records every state change of an item, often with an unchanged message.
  core->events = {event(1, "prepare", "Reading the source"), event(2, "prepare", "Reading the source"),
                  event(3, "media", "Taking screenshots"), event(4, "upload", "Uploaded to BLU")};
  core->statuses = {status("running"), status("running"), status("running"), status("completed")};
  runResult r = runOne(core);
  EXPECT_FALSE(r.err.has_value());
  EXPECT_EQ(r.outcome.Status, "completed");
  EXPECT_EQ(r.outcome.WorkflowID, "wf-1");
  EXPECT_EQ(r.out,
            "Uploading [local path]\n[prepare] Reading the source\n[media] Taking screenshots\n[upload] Uploaded to "
            "BLU\n");
  EXPECT_EQ(core->owners, std::vector<std::string>{"cli"});
}

TEST(ItemRunnerTest, AFailedUploadCarriesTheWorkflowFailureAndItsHint) {
  auto core = std::make_shared<operationCore>();
  api::WorkflowFailure failure;
  failure.Failure.Code = api::FailureNoEligibleTrackers;
  failure.Failure.Operation = api::OperationKindPreparation;
  failure.Failure.Message = "No tracker accepts this release.";
  failure.Failure.Recovery = api::RecoverySelectTrackers;
  core->statuses = {status("failed", {failure})};
  runResult r = runOne(core);
  ASSERT_TRUE(r.err.has_value());
  EXPECT_EQ(r.outcome.Status, "failed");
  EXPECT_EQ(formatCLIError(*r.err),
            "No tracker accepts this release. Next step: select eligible trackers with --trackers before running this "
            "command again.");
}

TEST(ItemRunnerTest, AnUploadThatStopsWithoutAFailureRecordSaysHowItEnded) {
  auto core = std::make_shared<operationCore>();
  core->statuses = {status("blocked")};
  runResult r = runOne(core);
  ASSERT_TRUE(r.err.has_value());
  EXPECT_EQ(r.err->message(), "upload ended with status blocked");
}

TEST(ItemRunnerTest, TheRequestCarriesTheSourceAndTheRunsChoices) {
  struct requestCase {
    std::string name;
    std::function<void(cliOptions&)> set;
    std::function<void(const api::CreateReleaseWorkflowUploadRequest&)> check;
  };
  const std::vector<requestCase> cases = {
      {"defaults", [](cliOptions&) {},
       [](const api::CreateReleaseWorkflowUploadRequest& q) {
         EXPECT_EQ(q.Source.Path, "/home/u/Movies/a.mkv");
         ASSERT_TRUE(q.Unattended.has_value());
         EXPECT_FALSE(q.Unattended->Confirm);
         EXPECT_EQ(q.Execution.Mode, api::ReleaseWorkflowUploadModeUpload);
         EXPECT_EQ(q.Media.Screenshots.Count, 4);
         EXPECT_TRUE(q.Trackers.Include.empty());
         EXPECT_FALSE(q.IdempotencyKey.empty());
       }},
      {"debug is a dry run", [](cliOptions& o) { o.Debug = true; },
       [](const api::CreateReleaseWorkflowUploadRequest& q) {
         EXPECT_EQ(q.Execution.Mode, api::ReleaseWorkflowUploadModeDebug);
       }},
      {"trackers and confirmation",
       [](cliOptions& o) {
         o.Trackers = "BLU, aither,,";
         o.TrackersRemove = "PTP";
         o.UnattendedConfirm = true;
         o.NoSeed = true;
         o.SkipDupeCheck = true;
       },
       [](const api::CreateReleaseWorkflowUploadRequest& q) {
         EXPECT_EQ(q.Trackers.Include, (std::vector<api::TrackerID>{api::TrackerID("BLU"), api::TrackerID("aither")}));
         EXPECT_EQ(q.Trackers.Remove, std::vector<api::TrackerID>{api::TrackerID("PTP")});
         EXPECT_TRUE(q.Unattended->Confirm);
         EXPECT_EQ(q.Client.NoSeed, true);
         EXPECT_EQ(q.Duplicates.RemoteCheck, false);
       }},
  };
  for (const requestCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto core = std::make_shared<operationCore>();
    core->startError = Error::New("stop here");
    cliOptions options;
    tc.set(options);
    runResult r = runOne(core, options);
    ASSERT_EQ(core->requests.size(), 1u);
    tc.check(core->requests[0]);
    ASSERT_TRUE(r.err.has_value());
    EXPECT_EQ(r.err->message(), "stop here");
  }
}

TEST(ItemRunnerTest, AnItemWhoseRequestCannotBeBuiltFailsBeforeAnythingStarts) {
  auto core = std::make_shared<operationCore>();
  cliOptions options;
  options.LogLevel = "loud";
  runResult r = runOne(core, options, {"log-level"});
  ASSERT_TRUE(r.err.has_value());
  EXPECT_TRUE(r.err->message().starts_with("strev: ")) << r.err->message();
  EXPECT_TRUE(core->requests.empty());
}

TEST(ItemRunnerTest, TwoStartsNeverShareAnIdempotencyKey) {
  auto core = std::make_shared<operationCore>();
  core->startError = Error::New("stop");
  (void)runOne(core);
  (void)runOne(core);
  ASSERT_EQ(core->requests.size(), 2u);
  EXPECT_NE(core->requests[0].IdempotencyKey, core->requests[1].IdempotencyKey);
}

}  // namespace item_runner_test
}  // namespace strev::cli
