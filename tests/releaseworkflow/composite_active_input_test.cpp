// The one-shot composite upload with an active-input repository, on a real database with
// scripted stages: a start opens the input and runs under it, a second owner is turned away,
// and an existing workflow is adopted by a new request on its kept release.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "api/active_input.h"
#include "engine_fixture.h"
#include "fake_input_verifier.h"
#include "releaseworkflow/composite_upload.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/operation_events.h"
#include "road_stages.h"

namespace strev::releaseworkflow::testing {
namespace composite_active_input_test {

constexpr std::string_view kPath = "/media/Film.2024.mkv";

// A media builder whose recorder notes each set it is asked about and answers that the set is
// recorded already: every committed set went through the recording hook below.
class OfferedMediaRecorder final : public MediaArtifactBuilder, public ReusableMediaRecorder {
 public:
  explicit OfferedMediaRecorder(std::function<void(const api::MediaArtifactSet&)> offered)
      : offered_(std::move(offered)) {}
  Result<bool> HasReusableMediaCommit(Context&, const api::MediaArtifactSet& media) override {
    offered_(media);
    return true;
  }
  Result<void> RecordReusableMedia(Context&, const api::MediaArtifactSet&, const PrivateValue&) override {
    return Ok();
  }

 private:
  std::function<void(const api::MediaArtifactSet&)> offered_;
};

class CompositeActiveInputTest : public EngineTest {
 protected:
  void SetUp() override {
    // The store checks leases against the wall clock: the engine's clock starts there too.
    clock_->Set(Time::Now());
    verifier_.versions[std::string(kPath)] = std::string(64, 'd');
    preparer_->PrepareFunc = [this](Context&, const api::PrepareInput& input) -> Result<api::PrepareResult> {
      {
        std::lock_guard lock(mu_);
        hydrated_digests_.push_back(input.VerifiedSource ? input.VerifiedSource->Identity.Digest : std::string());
      }
      api::PrepareResult r;
      r.Release.Source.SourcePath = input.SourcePath;
      r.Release.Generation = 1;
      r.Release.Compatibility.ContractVersion = std::string(api::kPreparedReleaseContractVersion);
      return r;
    };
    StageOperations stages = road_.Operations();
    stages.recordReusableMedia = [this](Module&, Context&, std::string_view, const api::WorkflowID& workflow_id,
                                        const std::optional<api::MediaArtifactSet>& media, const Time&) -> Result<void> {
      std::lock_guard lock(mu_);
      reusable_.push_back(workflow_id.str() + "/" + (media ? media->ID.str() : std::string("none")));
      return Ok();
    };
    auto recorder = std::make_shared<OfferedMediaRecorder>([this](const api::MediaArtifactSet& media) {
      std::lock_guard lock(mu_);
      reusable_.push_back(media.WorkflowID.str() + "/" + media.ID.str());
    });
    OperationTimings timings;
    timings.LeaseRenewal = std::chrono::milliseconds(200);
    timings.LeaseLength = std::chrono::seconds(2);
    timings.StartupRecoveryBound = std::chrono::seconds(3);
    module_ = NewModule({WithStageOperations(std::move(stages)), WithOperationTimings(timings),
                         WithMediaArtifactBuilder(recorder),
                         WithActiveInputs(db_.shared_store(), verifier_.Func())});
    ASSERT_TRUE(module_);
  }
  void TearDown() override {
    if (!module_) return;
    Context bounded = Context::Background().WithTimeout(std::chrono::seconds(10));
    EXPECT_TRUE(module_->Shutdown(bounded));
  }

  static api::CreateReleaseWorkflowUploadRequest Request(std::string key, std::string path = std::string(kPath)) {
    api::CreateReleaseWorkflowUploadRequest r;
    r.Source.Path = std::move(path);
    r.Unattended = api::ReleaseWorkflowUploadUnattended{};
    r.Execution.Mode = api::ReleaseWorkflowUploadMode("debug");
    r.Trackers.Include = {api::TrackerID("AAA"), api::TrackerID("BBB")};
    r.IdempotencyKey = std::move(key);
    return r;
  }
  // Another request (another fingerprint) for the workflow of `view` at its revision.
  static api::CreateReleaseWorkflowUploadRequest Adopting(const api::ReleaseWorkflowCurrent& view, std::string key,
                                                          std::string path = std::string(kPath)) {
    auto r = Request(std::move(key), std::move(path));
    r.Trackers.Include = {api::TrackerID("AAA")};
    r.Authority = api::WorkflowAuthority{view.Workflow.ID, view.Workflow.Revision};
    return r;
  }

  // The workflow's view once the run `view` started has settled.
  api::ReleaseWorkflowCurrent Finished(const Result<api::ReleaseWorkflowCurrent>& started) {
    EXPECT_TRUE(started) << started.error().message();
    if (!started) return {};
    EXPECT_TRUE(started->Operation);
    return SettledView(*module_, *started);
  }

  api::ActiveInputRecord Input() { return db_.store().LoadActiveInput(ctx_).value(); }

  std::mutex mu_;
  std::vector<std::string> hydrated_digests_;
  std::vector<std::string> reusable_;
  FakeVerifier verifier_;
  RoadStages road_;
  std::unique_ptr<Module> module_;
};

TEST_F(CompositeActiveInputTest, AStartOpensTheInputAndRunsToTheDryRunUnderIt) {
  auto started = module_->StartUpload(ctx_, kOwner, Request("up-1"));
  const api::ReleaseWorkflowCurrent done = Finished(started);
  const api::ActiveInputRecord opened = Input();
  EXPECT_EQ(opened.State, api::ActiveInputActive);
  EXPECT_EQ(opened.OwnerID, kOwner);
  EXPECT_EQ(opened.WorkflowID, done.Workflow.ID);
  ASSERT_TRUE(done.DryRun);
  ASSERT_TRUE(done.Operation);
  EXPECT_EQ(done.Operation->Status, api::StageStatusCompleted) << done.Operation->Message;

  State stored = Stored(done.Workflow.ID);
  ASSERT_TRUE(stored.Composite);
  ASSERT_TRUE(stored.Composite->Intent.Preparation);
  // Nothing was open before: the session's preparation loads what the stores kept.
  EXPECT_EQ(stored.Composite->Intent.Preparation->ExternalFreshness.str(), "load");

  // The same request again replays the open and returns the settled run.
  const int commands = road_.commands;
  auto again = module_->StartUpload(ctx_, kOwner, Request("up-1"));
  ASSERT_TRUE(again) << again.error().message();
  ASSERT_TRUE(again->Operation);
  EXPECT_EQ(again->Operation->ID, done.Operation->ID);
  EXPECT_EQ(road_.commands, commands);
  EXPECT_EQ(Input(), opened);

  // Another owner may neither start nor adopt while this owner holds the input.
  for (const auto& request : {Request("up-2", "/media/Other.2025.mkv"), Adopting(done, "up-3")}) {
    auto refused = module_->StartUpload(ctx_, "web:5f1c", request);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().SameAs(api::ErrActiveInputBusy)) << refused.error().message();
  }
  EXPECT_EQ(Input(), opened);
  EXPECT_EQ(StateRows(), 1);
}

TEST_F(CompositeActiveInputTest, AdoptionStartsANewRunOnTheKeptRelease) {
  const api::ReleaseWorkflowCurrent first = Finished(module_->StartUpload(ctx_, kOwner, Request("up-1")));
  ASSERT_TRUE(first.DryRun);
  ASSERT_TRUE(first.Release);
  ASSERT_TRUE(first.Workflow.Media);
  const int prepares = static_cast<int>(road_.prepare_freshness.size());
  {
    std::lock_guard lock(mu_);
    reusable_.clear();
  }

  auto started = module_->StartUpload(ctx_, kOwner, Adopting(first, "up-2"));
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->Operation);
  EXPECT_NE(started->Operation->ID, first.Operation->ID);
  const api::ReleaseWorkflowCurrent second = SettledView(*module_, *started);
  EXPECT_EQ(second.Workflow.ID, first.Workflow.ID);
  ASSERT_TRUE(second.DryRun);
  EXPECT_NE(second.DryRun->ID, first.DryRun->ID);
  // The release was kept: no preparation ran again, the same snapshot is current.
  EXPECT_EQ(static_cast<int>(road_.prepare_freshness.size()), prepares);
  ASSERT_TRUE(second.Release);
  EXPECT_EQ(second.Release->ID, first.Release->ID);
  {
    std::lock_guard lock(mu_);
    // The earlier media set was offered for reuse before the header let go of it.
    ASSERT_FALSE(reusable_.empty());
    EXPECT_EQ(reusable_.front(), first.Workflow.ID.str() + "/" + first.Workflow.Media->ID.str());
    // The new run established the kept release again from the source verified at the open.
    ASSERT_FALSE(hydrated_digests_.empty());
    for (const auto& digest : hydrated_digests_) EXPECT_EQ(digest, std::string(64, 'd'));
  }
  State stored = Stored(first.Workflow.ID);
  ASSERT_TRUE(stored.Composite);
  EXPECT_EQ(stored.Composite->StartedRevision, first.Workflow.Revision + 1);
  EXPECT_EQ(stored.Selections.at(stored.Workflow.Selection->ID).TrackerIDs,
            (std::vector<api::TrackerID>{api::TrackerID("AAA")}));

  // The adoption sent again is a replay: the second run is returned and nothing is adopted.
  const int commands = road_.commands;
  auto again = module_->StartUpload(ctx_, kOwner, Adopting(first, "up-2"));
  ASSERT_TRUE(again) << again.error().message();
  ASSERT_TRUE(again->Operation);
  EXPECT_EQ(again->Operation->ID, started->Operation->ID);
  EXPECT_EQ(road_.commands, commands);
  EXPECT_EQ(Stored(first.Workflow.ID).Workflow.Revision, second.Workflow.Revision);
}

TEST_F(CompositeActiveInputTest, AdoptionRefusals) {
  const api::ReleaseWorkflowCurrent done = Finished(module_->StartUpload(ctx_, kOwner, Request("up-1")));
  ASSERT_TRUE(done.Release);

  auto stale = Adopting(done, "a-1");
  stale.Authority->ExpectedRevision = done.Workflow.Revision - 1;
  auto forced = Adopting(done, "a-3");
  forced.Preparation.Force = true;
  struct Case {
    std::string name;
    api::CreateReleaseWorkflowUploadRequest request;
    Error want;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a stale revision", stale, ErrRevisionConflict, ""},
      {"another source path", Adopting(done, "a-2", "/media/Other.2025.mkv"), api::ErrActiveInputChanged, ""},
      {"a forced preparation", forced, ErrInvalidTransition,
       "release workflow invalid transition: forced preparation must complete before composite adoption"},
  };
  for (const auto& c : cases) {
    auto refused = module_->StartUpload(ctx_, kOwner, c.request);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_TRUE(refused.error().Is(c.want)) << c.name << ": " << refused.error().message();
    if (!c.message.empty()) {
      EXPECT_EQ(refused.error().message(), c.message) << c.name;
    }
    EXPECT_EQ(Stored(done.Workflow.ID).Workflow.Revision, done.Workflow.Revision) << c.name;
  }

  // A workflow without a release cannot be adopted: open another source and stop before its
  // preparation.
  api::ContinueReleaseWorkflowRequest begin;
  begin.IdempotencyKey = "c-1";
  begin.Goal = api::WorkflowGoalPrepared;
  begin.Intent.Preparation = api::PrepareInput{};
  begin.Intent.Preparation->SourcePath = "/media/Other.2025.mkv";
  auto opened = module_->Continue(ctx_, kOwner, begin);
  ASSERT_TRUE(opened) << opened.error().message();
  auto unprepared = module_->StartUpload(ctx_, kOwner, Adopting(*opened, "a-4", "/media/Other.2025.mkv"));
  ASSERT_FALSE(unprepared);
  EXPECT_TRUE(unprepared.error().Is(ErrInvalidTransition)) << unprepared.error().message();
  // And the first workflow is no longer the open input.
  auto moved = module_->StartUpload(ctx_, kOwner, Adopting(done, "a-5"));
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().SameAs(api::ErrActiveInputChanged)) << moved.error().message();
}

}  // namespace composite_active_input_test
}  // namespace strev::releaseworkflow::testing
