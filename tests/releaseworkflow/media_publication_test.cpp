// Publishing a media set over a workflow whose duplicate check ran on a real database file
// (trackers AAA and BBB needing 3 and 5 screenshots): the set's identity and bindings, its
// status and stamped actions, the chained mutation fingerprint, the retained media kept for a
// day under the new set, refusals that change nothing, and the image-hosting reconciliation
// that republishes through the same rule.
#include "releaseworkflow/media_publication.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/external_effects.h"
#include "api/media_binding.h"
#include "duplicate_stage_fixture.h"
#include "media_capture_fixture.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/ids.h"

namespace strev::releaseworkflow {
namespace media_publication_test {

using namespace dupe_stage_testing;
using testing::kOwner;

class RetainedMedia final : public RetainedMediaResource {};

// The test's store refuses to keep retained media while `full` is set.
using MediaStore = media_capture_testing::MediaFullStore;

api::MediaArtifact Screenshot(int n, bool selected = true) {
  api::MediaArtifact a = media_capture_testing::Shot("s" + std::to_string(n));
  a.Selected = selected;
  return a;
}

class MediaPublicationTest : public DupeStageTest {
 protected:
  void SetUp() override {
    auto module = Module::New(repo_, store_, preparer_,
                              {WithClock(clock_), WithIDGenerator(std::make_shared<testing::SequentialIDs>()),
                               WithDupeAssessmentBuilder(std::make_shared<ScriptedDupeBuilder>())});
    ASSERT_TRUE(module) << module.error().message();
    module_ = std::move(*module);
    id_ = Seed(*module_, [](State& s) {
      ProjectionsOf(s).Projections[0].Artifacts.ScreenshotCount = 3;
      ProjectionsOf(s).Projections[1].Artifacts.ScreenshotCount = 5;
    });
    auto checked = Check(*module_, id_);
    ASSERT_TRUE(checked) << checked.error().message();
  }

  // A changed set as a mutation hands it over: `selected` of five screenshots selected.
  static api::MediaArtifactSet Changed(int selected) {
    api::MediaArtifactSet media;
    media.CaptureFingerprint = api::WorkflowFingerprint(std::string(64, 'c'));
    media.RequirementsFingerprint = api::WorkflowFingerprint(std::string(64, 'e'));
    for (int i = 1; i <= 5; ++i) media.Artifacts.push_back(Screenshot(i, i <= selected));
    media.Status = api::StageStatusPartial;
    return media;
  }

  // The stored state one revision on, as a command about to commit sees it.
  State Next() {
    State s = Stored(id_);
    s.Workflow.Revision += 1;
    return s;
  }

  StageCall CallOn(State& s) { return StageCall{*module_, ctx_, kOwner, s, s.Workflow.Revision, clock_->Now()}; }

  Result<PrivateValue> Retained(const api::MediaArtifactSetID& media) {
    return private_->Get(kOwner, id_, "media:" + media.str(), clock_->Now());
  }

  std::shared_ptr<MediaStore> store_ = std::make_shared<MediaStore>(private_);
  std::unique_ptr<Module> module_;
  api::WorkflowID id_;
};

TEST_F(MediaPublicationTest, StatusAndActionsFollowTheLargestNeed) {
  struct Case {
    int selected;
    std::string media_status;
    std::string header_status;
    bool requirement_action;
  };
  for (const Case& c : {Case{5, "completed", "active", false}, Case{4, "blocked", "blocked", true}}) {
    SCOPED_TRACE(c.selected);
    State s = Next();
    s.Workflow.Status = api::WorkflowStatusCompleted;
    StageCall call = CallOn(s);
    auto published = publishMediaMutation(call, Changed(c.selected), std::make_shared<RetainedMedia>());
    ASSERT_TRUE(published) << published.error().message();
    ASSERT_TRUE(published->Media);
    const api::MediaArtifactSet& media = *published->Media;
    EXPECT_EQ(media.Status.str(), c.media_status);
    EXPECT_EQ(s.Workflow.Status.str(), c.header_status);
    EXPECT_EQ(media.RequiredActions, s.Workflow.RequiredActions);
    ASSERT_EQ(media.RequiredActions.size(), c.requirement_action ? 1u : 0u);
    if (!c.requirement_action) continue;
    const api::RequiredAction& action = media.RequiredActions[0];
    EXPECT_EQ(action.Kind, api::RequiredActionProvideTrackerInput);
    EXPECT_TRUE(action.ID.str().starts_with("action_")) << action.ID.str();
    EXPECT_EQ(action.Status, api::RequiredActionStatusPending);
    EXPECT_EQ(action.WorkflowRevision, s.Workflow.Revision);
    EXPECT_EQ(action.CreatedAt, call.now);
    EXPECT_TRUE(action.TrackerID.str().empty());
    EXPECT_FALSE(action.ExpiresAt);
  }
}

TEST_F(MediaPublicationTest, TheSetIsBoundToTheWorkflowAndReplacesLaterResults) {
  State s = Next();
  s.Workflow.Descriptions = api::DescriptionSetRef{api::DescriptionSetID("descriptions_1"), 1};
  s.Workflow.DryRun = api::UploadDryRunResultRef{api::UploadDryRunResultID("dry_1"), 1};
  s.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_1"), 1};
  s.Workflow.AudioAnalysis = api::AudioAnalysisRef{api::AudioAnalysisResultID("audio_1"), 1};
  api::MediaArtifactSet changed = Changed(5);
  changed.HostAttempts.resize(2);
  changed.HostAttempts[0].Media = api::MediaArtifactSetRef{api::MediaArtifactSetID("media_old"), 1};
  changed.HostAttempts[0].AttemptedAt = Time::FromUnix(1000);
  const Time now = clock_->Now();

  StageCall call = CallOn(s);
  auto published = publishMediaMutation(call, changed, std::make_shared<RetainedMedia>());
  ASSERT_TRUE(published) << published.error().message();
  const api::MediaArtifactSet& media = *published->Media;
  EXPECT_TRUE(media.ID.str().starts_with("media_")) << media.ID.str();
  EXPECT_EQ(media.Revision, s.Workflow.Revision);
  EXPECT_EQ(media.WorkflowID, id_);
  EXPECT_EQ(media.Release, *s.Workflow.Release);
  EXPECT_EQ(media.ReleaseRef, kReleaseRef);
  EXPECT_EQ(media.ProjectionSet, *s.Workflow.TrackerProjections);
  EXPECT_FALSE(media.TrackerApproval);
  EXPECT_EQ(media.CreatedAt, now);
  EXPECT_EQ(media.HostAttempts[0].Media.ID.str(), "media_old");
  EXPECT_EQ(media.HostAttempts[0].AttemptedAt, Time::FromUnix(1000));
  EXPECT_EQ(media.HostAttempts[1].Media, (api::MediaArtifactSetRef{media.ID, media.Revision}));
  EXPECT_EQ(media.HostAttempts[1].AttemptedAt, now);

  EXPECT_EQ(s.Media.at(media.ID), media);
  EXPECT_EQ(s.Workflow.Media, (api::MediaArtifactSetRef{media.ID, media.Revision}));
  EXPECT_FALSE(s.Workflow.Descriptions);
  EXPECT_FALSE(s.Workflow.DryRun);
  EXPECT_FALSE(s.Workflow.UploadResult);
  EXPECT_TRUE(s.Workflow.AudioAnalysis);
}

TEST_F(MediaPublicationTest, TheRetainedMediaIsKeptUnderTheNewSetForADay) {
  State s = Next();
  StageCall call = CallOn(s);
  const PrivateValue retained = std::make_shared<RetainedMedia>();
  auto published = publishMediaMutation(call, Changed(5), retained);
  ASSERT_TRUE(published) << published.error().message();
  const api::MediaArtifactSetID media = published->Media->ID;

  clock_->Advance(std::chrono::hours(23) + std::chrono::minutes(59));
  auto kept = Retained(media);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->get(), retained.get());
  clock_->Advance(std::chrono::minutes(2));
  auto expired = Retained(media);
  ASSERT_FALSE(expired);
  EXPECT_TRUE(expired.error().Is(ErrPrivateResourceUnavailable)) << expired.error().message();
}

TEST_F(MediaPublicationTest, TheFingerprintChainsThePriorOneAndWhatAMutationChanges) {
  auto fingerprint = [&](bool mutation, const std::function<void(api::MediaArtifactSet&)>& change) {
    State s = Next();
    StageCall call = CallOn(s);
    api::MediaArtifactSet media = Changed(5);
    if (change) change(media);
    auto published =
        mutation ? publishMediaMutation(call, media, nullptr) : publishMediaReplacement(call, media, nullptr);
    EXPECT_TRUE(published) << published.error().message();
    return published ? published->Media->CaptureFingerprint.str() : std::string();
  };
  const std::string base = fingerprint(true, {});
  EXPECT_NE(base, std::string(64, 'c'));
  EXPECT_EQ(fingerprint(true, {}), base) << "a publication of the same set";
  EXPECT_EQ(fingerprint(true, [](auto& m) { m.Status = api::StageStatusFailed; }), base) << "status is refreshed";
  EXPECT_EQ(fingerprint(false, {}), base) << "a replacement without a host preference";

  const std::vector<std::pair<std::string, std::function<void(api::MediaArtifactSet&)>>> changes = {
      {"prior", [](auto& m) { m.CaptureFingerprint = api::WorkflowFingerprint(std::string(64, 'd')); }},
      {"artifacts", [](auto& m) { m.Artifacts[4].Order = 9; }},
      {"host attempts", [](auto& m) { m.HostAttempts.resize(1); }},
      {"failed hosts", [](auto& m) { m.FailedHosts = {"imgbox"}; }},
      {"requirements prepared",
       [](auto& m) {
         m.ImageRequirementsPrepared = true;
         m.ImageHostUploadSkipped = true;
       }},
      {"automatic selection", [](auto& m) { m.AutomaticScreenshotSelection = true; }},
      {"host preference", [](auto& m) { m.ImageHostPreference = "imgbox"; }},
  };
  for (const auto& [name, change] : changes) EXPECT_NE(fingerprint(true, change), base) << name;
  EXPECT_EQ(fingerprint(false, [](auto& m) { m.ImageHostPreference = "imgbox"; }), base)
      << "a replacement leaves the host preference out";
}

TEST_F(MediaPublicationTest, AReplacementKeepsTheStatusItWasGiven) {
  State s = Next();
  StageCall call = CallOn(s);
  api::MediaArtifactSet media = Changed(1);
  media.Status = api::StageStatusCompleted;
  auto published = publishMediaReplacement(call, media, std::make_shared<RetainedMedia>());
  ASSERT_TRUE(published) << published.error().message();
  EXPECT_EQ(published->Media->Status, api::StageStatusCompleted);
  EXPECT_TRUE(published->Media->RequiredActions.empty());
  EXPECT_TRUE(Retained(published->Media->ID));
}

TEST_F(MediaPublicationTest, RefusalsLeaveTheStateAsItWas) {
  using Publish = std::function<Result<api::ReleaseWorkflowCurrent>(StageCall&, api::MediaArtifactSet)>;
  const Publish mutation = [](StageCall& call, api::MediaArtifactSet m) {
    return publishMediaMutation(call, std::move(m), std::make_shared<RetainedMedia>());
  };
  const Publish direct = [](StageCall& call, api::MediaArtifactSet m) { return publishMedia(call, std::move(m)); };
  struct Case {
    std::string name;
    std::function<void(State&, api::MediaArtifactSet&)> change;
    Publish publish;
    std::string message;
  };
  const std::string incomplete = "release workflow invalid transition: media dependencies are incomplete";
  const std::string stale = "release workflow invalid transition: media dependencies are stale";
  const std::vector<Case> cases = {
      {"no duplicate assessment", [](State& s, auto&) { s.Workflow.Dupes.reset(); }, mutation, incomplete},
      {"no projection set", [](State& s, auto&) { s.Workflow.TrackerProjections.reset(); }, mutation, incomplete},
      {"assessment at another revision", [](State& s, auto&) { s.Workflow.Dupes->Revision += 1; }, mutation, stale},
      {"projection set gone", [](State& s, auto&) { s.Projections.clear(); }, mutation, stale},
      {"no release", [](State& s, auto&) { s.Workflow.Release.reset(); }, direct, incomplete},
      {"an invalid set", [](State&, auto& m) { m.Artifacts[1].ID = m.Artifacts[0].ID; }, mutation,
       "release workflow publish media: media artifacts contain duplicate id s1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State s = Next();
    api::MediaArtifactSet media = Changed(5);
    c.change(s, media);
    const State before = s;
    StageCall call = CallOn(s);
    auto published = c.publish(call, media);
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error().message(), c.message);
    EXPECT_TRUE(s == before);
  }
}

// Identifiers that run out for one kind.
class FailingIDs final : public IDGenerator {
 public:
  explicit FailingIDs(std::string kind) : kind_(std::move(kind)) {}
  Result<std::string> NewID(std::string_view kind) override {
    if (kind == kind_) return Error::New("random source closed");
    return inner_.NewID(kind);
  }

 private:
  std::string kind_;
  testing::SequentialIDs inner_;
};

TEST_F(MediaPublicationTest, AnIdentifierFailureEndsThePublicationBeforeTheStateChanges) {
  for (const std::string kind : {"media", "action"}) {
    SCOPED_TRACE(kind);
    auto module =
        Module::New(repo_, store_, preparer_, {WithClock(clock_), WithIDGenerator(std::make_shared<FailingIDs>(kind))});
    ASSERT_TRUE(module) << module.error().message();
    State s = Next();
    const State before = s;
    StageCall call{**module, ctx_, kOwner, s, s.Workflow.Revision, clock_->Now()};
    auto published = publishMediaMutation(call, Changed(4), std::make_shared<RetainedMedia>());
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error().message(), "release workflow generate " + kind + " id: random source closed");
    EXPECT_TRUE(s == before);
  }
}

// The image-hosting reconciliation answered through the engine republishes the media set by
// the same rule.
class MediaReconcileTest : public MediaPublicationTest {
 protected:
  // Stores a media set of `selected` selected screenshots waiting for a reconciliation of its
  // image hosting, with its retained media; returns the stored state.
  State Waiting(int selected) {
    State s = Next();
    api::RequiredAction reconcile;
    reconcile.ID = api::RequiredActionID("reconcile");
    reconcile.Kind = api::RequiredActionReconcileSubmission;
    reconcile.Status = api::RequiredActionStatusPending;
    reconcile.WorkflowRevision = s.Workflow.Revision;
    reconcile.EffectKind = api::EffectKindImageHosting;
    reconcile.EffectScopeID = "host:imgbox";
    api::WorkflowFailure unknown;
    unknown.Failure.Code = api::FailureUnknownSubmissionOutcome;
    unknown.Failure.Operation = api::OperationKindImageHosting;
    unknown.Failure.Message = "outcome unknown";
    unknown.Failure.Recovery = api::OperationRecovery("confirm");
    unknown.Resource = "host:imgbox";

    api::MediaArtifactSet media = Changed(selected);
    media.ID = api::MediaArtifactSetID("media_1");
    media.WorkflowID = id_;
    media.Revision = s.Workflow.Revision;
    media.Release = *s.Workflow.Release;
    media.ReleaseRef = kReleaseRef;
    media.ProjectionSet = *s.Workflow.TrackerProjections;
    media.CreatedAt = clock_->Now();
    media.ImageRequirementsPrepared = true;
    media.Status = api::StageStatusBlocked;
    media.RequiredActions = {reconcile};
    media.Failures = {unknown};
    s.Media[media.ID] = media;
    s.Workflow.Media = api::MediaArtifactSetRef{media.ID, media.Revision};
    s.Workflow.RequiredActions = media.RequiredActions;
    s.Workflow.Failures = media.Failures;
    s.Workflow.Status = api::WorkflowStatusBlocked;
    Overwrite(s);
    EXPECT_TRUE(private_->PutWithoutExpiry(kOwner, id_, "media:media_1", retained_));
    return s;
  }

  Result<api::ReleaseWorkflowCurrent> Reconcile(Module& module, const State& at) {
    ResolveActionCommand c;
    c.WorkflowID = id_;
    c.ExpectedRevision = at.Workflow.Revision;
    c.Answer.ActionID = api::RequiredActionID("reconcile");
    c.Answer.WorkflowRevision = at.Workflow.Revision;
    c.Answer.SelectedValues = {"not_completed"};
    c.IdempotencyKey = "reconcile-" + std::to_string(at.Workflow.Revision);
    return module.Execute(ctx_, kOwner, c);
  }

  PrivateValue retained_ = std::make_shared<RetainedMedia>();
};

TEST_F(MediaReconcileTest, TheRepublishedSetTakesItsStatusFromTheSelection) {
  struct Case {
    int selected;
    std::string media_status;
    std::string header_status;
    std::vector<std::string> kinds;
  };
  for (const Case& c : {Case{5, "completed", "active", {}}, Case{4, "blocked", "blocked", {"provide_tracker_input"}}}) {
    SCOPED_TRACE(c.selected);
    const State at = Waiting(c.selected);
    auto resolved = Reconcile(*module_, at);
    ASSERT_TRUE(resolved) << resolved.error().message();
    const State stored = Stored(id_);
    ASSERT_TRUE(stored.Workflow.Media);
    const api::MediaArtifactSet& media = stored.Media.at(stored.Workflow.Media->ID);
    EXPECT_NE(media.ID.str(), "media_1");
    EXPECT_EQ(media.Status.str(), c.media_status);
    EXPECT_TRUE(media.Failures.empty());
    EXPECT_FALSE(media.ImageRequirementsPrepared);
    std::vector<std::string> kinds;
    for (const auto& a : media.RequiredActions) kinds.push_back(a.Kind.str());
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(stored.Workflow.Status.str(), c.header_status);
    EXPECT_EQ(stored.Workflow.RequiredActions, media.RequiredActions);
    auto kept = Retained(media.ID);
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_EQ(kept->get(), retained_.get());
  }
}

TEST_F(MediaReconcileTest, AMediaStoreThatCannotRetainChangesNothing) {
  const State at = Waiting(5);
  const std::string row = Row(id_);
  store_->full = true;
  auto resolved = Reconcile(*module_, at);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().message(), "release workflow retain media mutation: vault full");
  EXPECT_EQ(Row(id_), row);
}

}  // namespace media_publication_test
}  // namespace strev::releaseworkflow
