// The image hosting stage through the engine on a real database file: which images reach the
// mutator and how the selection follows an explicit choice, the skip, the hosting flags after
// each kind of run, the "image_hosting" effect row a durable run leaves, the unknown-outcome
// road (blocked set, reconcile action, "not_completed", hosted on the next run), the removal of
// hosted images, and refusals that leave the stored row byte for byte as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_mutation_fixture.h"
#include "releaseworkflow/commands.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow {
namespace image_hosting_stage_test {

using namespace media_mutation_testing;

std::vector<std::string> Strings(const std::vector<api::PublicResourceID>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) out.push_back(id.str());
  return out;
}

TEST(ImageHostingEffectScopeTest, IsTheTrimmedLowerCaseHostOrTheSortedRequiredTrackers) {
  struct Case {
    std::string host;
    std::vector<std::string> trackers;
    std::string want;
  };
  const std::vector<Case> cases = {
      {" ImgBox \t", {"AAA"}, "imgbox"},
      {"", {"ULCX", "BLU", "AITHER"}, "required:AITHER,BLU,ULCX"},
      {"  ", {"bbb", "AAA"}, "required:AAA,bbb"},
      {"", {}, "required:"},
  };
  for (const auto& c : cases) {
    api::TrackerReleaseProjectionSet set;
    for (const auto& t : c.trackers) set.Projections.push_back(ReadyProjection(t));
    EXPECT_EQ(workflowImageHostingEffectScope(c.host, set), c.want) << "host " << ::testing::PrintToString(c.host);
  }
}

class ImageHostingTest : public MediaMutationTest {
 protected:
  // Screenshots A, B (selected), C (not), DVD menu M (selected), automatic choice on.
  static std::vector<api::MediaArtifact> Local() {
    return {Artifact("A", api::MediaArtifactScreenshot), Artifact("B", api::MediaArtifactScreenshot),
            Artifact("C", api::MediaArtifactScreenshot, false), Artifact("M", api::MediaArtifactDVDMenu)};
  }

  UploadMediaImagesCommand Upload(std::vector<std::string> ids = {}, std::string host = "") {
    auto command = On<UploadMediaImagesCommand>(std::move(ids));
    command.Host = std::move(host);
    return command;
  }

  // Runs `command` as a durable operation (whose worker carries the effect reporter) and waits
  // until it has settled.
  api::ReleaseWorkflowCurrent RunDurably(UploadMediaImagesCommand command) {
    command.WorkflowID = id_;
    command.ExpectedRevision = Stored(id_).Workflow.Revision;
    command.IdempotencyKey = "durable-" + std::to_string(++keys_);
    auto started = module_->Start(ctx_, kOwner, command);
    EXPECT_TRUE(started) << started.error().message();
    api::ReleaseWorkflowCurrent view;
    view.Workflow.ID = id_;
    if (started) view.Operation = *started;
    return SettledView(*module_, view);
  }

  // kind|scope|status of every effect row, sorted.
  std::vector<std::string> Effects() {
    return db::testing::QueryTexts(db_.raw(),
                                   "SELECT kind || '|' || scope_id || '|' || status FROM release_workflow_effects "
                                   "WHERE workflow_id = '" + id_.str() + "' ORDER BY 1");
  }
};

TEST_F(ImageHostingTest, AnAutomaticRunHostsTheSelectedLocalImagesAsOneRecordedEffect) {
  PublishSet(Local(), [](api::MediaArtifactSet& m) {
    api::HostedImageAttempt earlier;
    earlier.ID = api::PublicResourceID("host_earlier");
    earlier.Host = "ptpimg";
    earlier.Status = api::StageStatusFailed;
    m.HostAttempts = {earlier};
  });
  auto command = Upload();
  command.PreferredHost = "imgbox";
  const api::ReleaseWorkflowCurrent view = RunDurably(command);
  ASSERT_TRUE(view.Operation);
  EXPECT_EQ(view.Operation->Status, api::StageStatusCompleted) << view.Operation->Message;

  ASSERT_EQ(mutator_->uploads.size(), 1u);
  const auto& call = mutator_->uploads[0];
  EXPECT_EQ(Strings(call.ids), (std::vector<std::string>{"A", "B", "M"}));
  EXPECT_EQ(call.host, "");
  EXPECT_EQ(call.preferred, std::optional<std::string>("imgbox"));
  EXPECT_EQ(call.release, kReleaseRef);
  EXPECT_EQ(call.trackers, (std::vector<api::TrackerID>{api::TrackerID("AAA"), api::TrackerID("BBB")}));
  EXPECT_TRUE(call.media.AutomaticScreenshotSelection);

  const api::MediaArtifactSet media = Current();
  EXPECT_TRUE(media.AutomaticScreenshotSelection);
  EXPECT_TRUE(media.ImageRequirementsPrepared);
  EXPECT_FALSE(media.ImageHostUploadSkipped);
  EXPECT_EQ(media.ImageHostPreference, std::optional<std::string>("imgbox"));
  ASSERT_EQ(media.HostAttempts.size(), 2u);
  EXPECT_EQ(media.HostAttempts[0].ID.str(), "host_earlier");
  EXPECT_EQ(media.HostAttempts[1].ID.str(), "host_1");
  EXPECT_EQ(media.HostAttempts[1].Media, (api::MediaArtifactSetRef{media.ID, media.Revision}));
  EXPECT_EQ(media.Status, api::StageStatusCompleted);
  EXPECT_EQ(MediaTag(Retained(media.ID)), "hosted");
  EXPECT_EQ(Effects(), (std::vector<std::string>{"image_hosting|required:AAA,BBB|succeeded"}));
}

TEST_F(ImageHostingTest, AnExplicitHostNamesTheEffectAndLeavesTheSelectionAlone) {
  PublishSet(Local(), [](api::MediaArtifactSet& m) { m.ImageRequirementsPrepared = true; });
  RunDurably(Upload({"B", "A"}, "  PtpImg "));
  ASSERT_EQ(mutator_->uploads.size(), 1u);
  EXPECT_EQ(mutator_->uploads[0].host, "  PtpImg ") << "the host goes to the mutator as given";
  EXPECT_EQ(Strings(mutator_->uploads[0].ids), (std::vector<std::string>{"B", "A"}));
  const api::MediaArtifactSet media = Current();
  EXPECT_EQ(SelectedIDs(media), (std::vector<std::string>{"A", "B", "M", "h-B-ptpimg", "h-A-ptpimg"}));
  EXPECT_TRUE(media.AutomaticScreenshotSelection);
  EXPECT_TRUE(media.ImageRequirementsPrepared) << "kept as the mutator returned it";
  EXPECT_FALSE(media.ImageHostPreference);
  EXPECT_EQ(Effects(), (std::vector<std::string>{"image_hosting|ptpimg|succeeded"}));
}

// With a blank host the named local images become exactly the selected ones.
TEST_F(ImageHostingTest, NamingImagesForAutomaticHostingMakesThemTheSelection) {
  struct Case {
    std::string name;
    std::vector<api::MediaArtifact> artifacts;
    std::vector<std::string> named;
    std::vector<std::string> selected;
    bool automatic;
  };
  const std::vector<Case> cases = {
      {"two screenshots", Local(), {"B", "C"}, {"B", "C"}, false},
      {"a menu, no screenshot selected before",
       {Artifact("A", api::MediaArtifactScreenshot, false), Artifact("M", api::MediaArtifactDVDMenu),
        Artifact("N", api::MediaArtifactDVDMenu)},
       {"N"},
       {"N"},
       true},
      {"a menu, deselecting selected screenshots", Local(), {"M"}, {"M"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mutator_->uploads.clear();
    PublishSet(c.artifacts);
    auto got = Run(Upload(c.named));
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(mutator_->uploads.size(), 1u);
    EXPECT_EQ(Strings(mutator_->uploads[0].ids), c.named);
    EXPECT_EQ(SelectedIDs(mutator_->uploads[0].media), c.selected);
    const api::MediaArtifactSet media = Current();
    EXPECT_EQ(media.AutomaticScreenshotSelection, c.automatic);
    std::vector<std::string> local;
    for (const auto& a : media.Artifacts) {
      if (a.Selected && a.Kind != api::MediaArtifactHostedImage) local.push_back(a.ID.str());
    }
    EXPECT_EQ(local, c.selected);
  }
}

TEST_F(ImageHostingTest, ASkipMarksHostingPreparedWithoutAnyMutator) {
  StartWith(std::make_shared<PlainMediaBuilder>());
  PublishSet(Local());
  auto command = Upload();
  command.SkipUpload = true;
  auto got = Run(command);
  ASSERT_TRUE(got) << got.error().message();
  const api::MediaArtifactSet media = Current();
  EXPECT_TRUE(media.ImageRequirementsPrepared);
  EXPECT_TRUE(media.ImageHostUploadSkipped);
  EXPECT_EQ(media.Status, api::StageStatusCompleted);

  PublishSet({Artifact("A", api::MediaArtifactScreenshot, false), HostedCopy("A")});
  const std::string row = Row(id_);
  command = Upload();
  command.SkipUpload = true;
  got = Run(command);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow invalid transition: select at least one local media artifact");
  EXPECT_EQ(Row(id_), row);
}

TEST_F(ImageHostingTest, AnExplicitHostAfterASkipLeavesHostingToBePreparedAgain) {
  PublishSet(Local(), [](api::MediaArtifactSet& m) {
    m.ImageRequirementsPrepared = true;
    m.ImageHostUploadSkipped = true;
  });
  auto got = Run(Upload({}, "imgbox"));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_FALSE(mutator_->uploads[0].media.ImageHostUploadSkipped) << "cleared before the mutator runs";
  const api::MediaArtifactSet media = Current();
  EXPECT_FALSE(media.ImageRequirementsPrepared);
  EXPECT_FALSE(media.ImageHostUploadSkipped);
}

TEST_F(ImageHostingTest, RefusalsLeaveTheStoredRowByteIdentical) {
  const std::string invalid = "release workflow invalid transition: ";
  struct Case {
    std::string name;
    std::function<void(UploadMediaImagesCommand&)> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"stale media without names",
       [](auto& c) {
         c.ArtifactIDs.clear();
         c.Media.Revision -= 1;
       },
       invalid + "media revision is stale"},
      {"stale media with names", [](auto& c) { c.Media.Revision -= 1; }, invalid + "media revision is stale"},
      {"an unknown image", [](auto& c) { c.ArtifactIDs.emplace_back("Z"); }, invalid + "media artifact is unavailable"},
      {"the mutator fails", [this](auto&) { mutator_->upload_error = Errorf("host unreachable"); },
       "release workflow upload media images: host unreachable"},
      {"duplicate assessment expired", [this](auto&) { clock_->Advance(std::chrono::hours(1)); },
       invalid + "media dependencies are stale or unresolved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mutator_->upload_error.reset();
    StartWith(mutator_);
    PublishSet(Local());
    auto command = Upload({"A"});
    c.arrange(command);
    const std::string row = Row(id_);
    auto got = Run(command);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.message);
    EXPECT_EQ(Row(id_), row);
  }

  StartWith(std::make_shared<PlainMediaBuilder>());
  PublishSet(Local());
  const std::string row = Row(id_);
  auto got = Run(Upload({"A"}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), invalid + "workflow image hosting is unavailable");
  got = Run(On<RemoveHostedImagesCommand>({"A"}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), invalid + "workflow hosted-image removal is unavailable");
  EXPECT_EQ(Row(id_), row);
}

// An earlier hosting of the same scope whose outcome was lost: the run publishes a blocked set
// asking for reconciliation; "not_completed" settles the effect and the next run hosts.
TEST_F(ImageHostingTest, AnUnknownOutcomeBlocksUntilReconciledThenHostingRunsAgain) {
  const api::MediaArtifactSet captured = PublishSet(Local());
  api::ReleaseWorkflowEffectRecord earlier;
  earlier.OwnerID = std::string(kOwner);
  earlier.WorkflowID = id_;
  earlier.OperationID = api::WorkflowOperationID("operation_earlier");
  earlier.EffectID = "effect_earlier";
  earlier.Kind = api::EffectKindImageHosting;
  earlier.ScopeID = "required:AAA,BBB";
  earlier.SemanticFingerprint = api::WorkflowFingerprint(std::string(64, 'f'));
  earlier.Status = api::EffectStatusStarted;
  earlier.StartedAt = earlier.UpdatedAt = clock_->Now();
  auto begun = repo_->BeginEffect(ctx_, earlier);
  ASSERT_TRUE(begun) << begun.error().message();
  ASSERT_TRUE(repo_->MarkOperationEffectsUnknown(ctx_, kOwner, id_, earlier.OperationID, clock_->Now()));

  // 1. The mutator meets the open attempt: the run succeeds with a blocked set.
  api::ReleaseWorkflowCurrent view = RunDurably(Upload());
  ASSERT_TRUE(view.Operation);
  const api::MediaArtifactSet blocked = Current();
  EXPECT_NE(blocked.ID, captured.ID);
  EXPECT_EQ(blocked.Status, api::StageStatusBlocked);
  EXPECT_FALSE(blocked.ImageRequirementsPrepared);
  EXPECT_EQ(blocked.Artifacts, captured.Artifacts);
  ASSERT_FALSE(blocked.Failures.empty());
  const api::WorkflowFailure& failure = blocked.Failures.back();
  EXPECT_EQ(failure.Failure.Code, api::FailureUnknownSubmissionOutcome);
  EXPECT_EQ(failure.Failure.Operation, api::OperationKindImageHosting);
  EXPECT_EQ(failure.Failure.Recovery, api::RecoveryConfirm);
  EXPECT_TRUE(failure.TrackerID.empty());
  EXPECT_EQ(failure.Resource, "required:AAA,BBB");
  ASSERT_EQ(blocked.RequiredActions.size(), 1u);
  const api::RequiredAction& action = blocked.RequiredActions[0];
  EXPECT_EQ(action.Kind, api::RequiredActionReconcileSubmission);
  EXPECT_EQ(action.Status, api::RequiredActionStatusPending);
  EXPECT_EQ(action.EffectKind, api::EffectKindImageHosting);
  EXPECT_EQ(action.EffectScopeID, "required:AAA,BBB");
  EXPECT_EQ(action.EffectID, "effect_earlier");
  EXPECT_EQ(action.EffectOperationID.str(), "operation_earlier");
  EXPECT_TRUE(action.TrackerID.empty());
  EXPECT_EQ(action.Prompt, "Verify that the image-host upload did not complete before retrying.");
  ASSERT_EQ(action.Options.size(), 1u);
  EXPECT_EQ(action.Options[0].Value, "not_completed");
  EXPECT_EQ(action.Options[0].Label, "Confirmed not completed; allow a fresh exact attempt");
  EXPECT_EQ(action.WorkflowRevision, blocked.Revision);
  const State stored = Stored(id_);
  EXPECT_EQ(stored.Workflow.Status, api::WorkflowStatusBlocked);
  EXPECT_EQ(stored.Workflow.RequiredActions, blocked.RequiredActions);
  EXPECT_EQ(MediaTag(Retained(blocked.ID)), "captured");
  EXPECT_EQ(Effects(), (std::vector<std::string>{"image_hosting|required:AAA,BBB|unknown"}));

  // 2. The user confirms that the earlier upload did not complete.
  ResolveActionCommand resolve;
  resolve.Answer.ActionID = action.ID;
  resolve.Answer.WorkflowRevision = stored.Workflow.Revision;
  resolve.Answer.SelectedValues = {"not_completed"};
  auto resolved = Run(resolve);
  ASSERT_TRUE(resolved) << resolved.error().message();
  const api::MediaArtifactSet reconciled = Current();
  EXPECT_TRUE(reconciled.Failures.empty());
  EXPECT_TRUE(reconciled.RequiredActions.empty());
  EXPECT_EQ(reconciled.Status, api::StageStatusCompleted);
  EXPECT_EQ(Effects(), (std::vector<std::string>{"image_hosting|required:AAA,BBB|failed"}));

  // 3. A fresh run of the same scope hosts.
  view = RunDurably(Upload());
  ASSERT_TRUE(view.Operation);
  EXPECT_EQ(view.Operation->Status, api::StageStatusCompleted) << view.Operation->Message;
  const api::MediaArtifactSet hosted = Current();
  EXPECT_TRUE(hosted.ImageRequirementsPrepared);
  EXPECT_EQ(hosted.Status, api::StageStatusCompleted);
  ASSERT_EQ(hosted.HostAttempts.size(), 1u);
  EXPECT_EQ(Strings(hosted.HostAttempts[0].ArtifactIDs), (std::vector<std::string>{"A", "B", "M"}));
  EXPECT_EQ(Stored(id_).Workflow.Status, api::WorkflowStatusActive);
  EXPECT_EQ(Effects(), (std::vector<std::string>{"image_hosting|required:AAA,BBB|failed",
                                                 "image_hosting|required:AAA,BBB|succeeded"}));
}

TEST_F(ImageHostingTest, RemovingHostedImagesLeavesHostingToBePreparedAgain) {
  PublishSet({Artifact("A", api::MediaArtifactScreenshot), Artifact("B", api::MediaArtifactScreenshot),
              HostedCopy("A"), HostedCopy("B")},
             [](api::MediaArtifactSet& m) {
               m.ImageRequirementsPrepared = true;
               m.ImageHostUploadSkipped = true;
             });
  auto got = Run(On<RemoveHostedImagesCommand>({"h-A-imgbox"}));
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(mutator_->removals.size(), 1u);
  EXPECT_EQ(Strings(mutator_->removals[0]), (std::vector<std::string>{"h-A-imgbox"}));
  const api::MediaArtifactSet media = Current();
  EXPECT_EQ(SelectedIDs(media), (std::vector<std::string>{"A", "B", "h-B-imgbox"}));
  EXPECT_FALSE(media.ImageRequirementsPrepared);
  EXPECT_FALSE(media.ImageHostUploadSkipped);
  EXPECT_EQ(MediaTag(Retained(media.ID)), "removed");

  mutator_->remove_error = Errorf("host refused");
  const std::string row = Row(id_);
  got = Run(On<RemoveHostedImagesCommand>({"h-B-imgbox"}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow remove hosted images: host refused");
  got = Run(On<RemoveHostedImagesCommand>({}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow invalid transition: at least one media artifact is required");
  EXPECT_EQ(Row(id_), row);
}

}  // namespace image_hosting_stage_test
}  // namespace strev::releaseworkflow
