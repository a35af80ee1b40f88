// The continuation's recovery of a persisted media set left blocked on a workflow-wide tracker
// input: when it steps in, when it leaves the step to the planner, and the refresh it runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "media_mutation_fixture.h"
#include "releaseworkflow/persisted_media_recovery.h"
#include "releaseworkflow/planner.h"

namespace strev::releaseworkflow {
namespace persisted_media_recovery_test {

using namespace media_mutation_testing;


api::RequiredAction WideInputAction(const std::string& id, api::WorkflowRevision revision) {
  api::RequiredAction a;
  a.ID = api::RequiredActionID(id);
  a.Kind = api::RequiredActionProvideTrackerInput;
  a.Status = api::RequiredActionStatus("pending");
  a.WorkflowRevision = revision;
  a.Prompt = std::string(kMediaRequirementPrompt);
  return a;
}

class PersistedMediaRecoveryTest : public MediaMutationTest {
 protected:
  // The hosted set as stored while it was still blocked on the media requirement action;
  // `change` alters that stored state (its set, its header) before it is written.
  void StoreBlocked(const std::function<void(State&, api::MediaArtifactSet&)>& change = {}) {
    PublishSet(DefaultArtifacts(), HostedForBoth);
    State s = Stored(id_);
    s.Workflow.Revision += 1;
    api::MediaArtifactSet& media = s.Media.at(s.Workflow.Media->ID);
    media.Status = api::StageStatusBlocked;
    media.RequiredActions = {WideInputAction("act_media", s.Workflow.Revision)};
    s.Workflow.Status = api::WorkflowStatusBlocked;
    s.Workflow.RequiredActions = media.RequiredActions;
    // The selection and projection instructions the projections were made for, so that the
    // planner finds the tracker side current and goes on to the media.
    api::TrackerSelection selection;
    selection.ID = s.Workflow.Selection->ID;
    selection.WorkflowID = id_;
    selection.Revision = s.Workflow.Selection->Revision;
    selection.TrackerIDs = {api::TrackerID("AAA"), api::TrackerID("BBB")};
    s.Selections[selection.ID] = selection;
    api::TrackerProjectionInstructionSnapshot instructions;
    instructions.ID = api::TrackerProjectionInstructionSnapshotID("instructions_1");
    instructions.WorkflowID = id_;
    instructions.Revision = s.Workflow.Revision;
    s.ProjectionInstructions[instructions.ID] = instructions;
    s.Workflow.ProjectionInstructions =
        api::TrackerProjectionInstructionSnapshotRef{instructions.ID, instructions.Revision};
    if (change) change(s, media);
    Overwrite(s);
  }

  api::ReleaseWorkflowCurrent View() {
    auto view = module_->Current(ctx_, kOwner, id_);
    EXPECT_TRUE(view) << view.error().message();
    return *view;
  }

  api::ContinueReleaseWorkflowRequest Request(api::WorkflowGoal goal = api::WorkflowGoalDryRun) {
    api::ContinueReleaseWorkflowRequest r;
    r.IdempotencyKey = "continue-1";
    r.Goal = std::move(goal);
    return r;
  }

  Result<std::optional<api::ReleaseWorkflowCurrent>> Recover(const api::ContinueReleaseWorkflowRequest& request,
                                                             const api::ReleaseWorkflowCurrent& view) {
    return recoverPersistedMediaForContinuation(*module_, ctx_, kOwner, Now(), request, view);
  }
};

TEST_F(PersistedMediaRecoveryTest, TheStoredBlockedSetIsACandidateThePlannerStopsAt) {
  StoreBlocked();
  const api::ReleaseWorkflowCurrent view = View();
  EXPECT_TRUE(persistedMediaRecoveryCandidate(view));
  const PlannedCommand planned = planContinuationCommand(Now(), Request(), view);
  EXPECT_FALSE(planned.command);
  EXPECT_EQ(planned.label, "capture-media");
}

TEST_F(PersistedMediaRecoveryTest, WhatIsACandidate) {
  struct Case {
    std::string name;
    std::function<void(api::ReleaseWorkflowCurrent&)> change;
    bool candidate;
  };
  const auto media = [](api::ReleaseWorkflowCurrent& v) -> api::MediaArtifactSet& { return *v.Media; };
  const std::vector<Case> cases = {
      {"as stored", [](auto&) {}, true},
      {"no media set", [](auto& v) { v.Media.reset(); }, false},
      {"the header names no set", [](auto& v) { v.Workflow.Media.reset(); }, false},
      {"completed", [&](auto& v) { media(v).Status = api::StageStatusCompleted; }, false},
      {"image requirements not prepared", [&](auto& v) { media(v).ImageRequirementsPrepared = false; }, false},
      {"the action names a tracker", [&](auto& v) { media(v).RequiredActions[0].TrackerID = api::TrackerID("AAA"); },
       false},
      {"the action is of another kind",
       [&](auto& v) { media(v).RequiredActions[0].Kind = api::RequiredActionReviewDuplicates; }, false},
      {"two different workflow-wide inputs",
       [&](auto& v) { media(v).RequiredActions.push_back(WideInputAction("act_other", 1)); }, false},
      {"the same action twice",
       [&](auto& v) { media(v).RequiredActions.push_back(media(v).RequiredActions[0]); }, true},
      {"a resolved action of another kind beside it",
       [&](auto& v) {
         api::RequiredAction done = WideInputAction("act_done", 1);
         done.Kind = api::RequiredActionReviewDuplicates;
         done.Status = api::RequiredActionStatus("resolved");
         media(v).RequiredActions.push_back(done);
       },
       true},
      {"no pending action", [&](auto& v) { media(v).RequiredActions.clear(); }, false},
      {"the continuation waits on another action",
       [](auto& v) { v.Continuation.RequiredActions.push_back(WideInputAction("act_other", 1)); }, false},
  };
  StoreBlocked();
  const api::ReleaseWorkflowCurrent stored = View();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api::ReleaseWorkflowCurrent view = stored;
    c.change(view);
    EXPECT_EQ(persistedMediaRecoveryCandidate(view), c.candidate);
  }
}

TEST_F(PersistedMediaRecoveryTest, HandledOrLeftToThePlanner) {
  struct Case {
    std::string name;
    std::function<void(State&, api::MediaArtifactSet&)> stored;
    std::function<void(api::ContinueReleaseWorkflowRequest&, api::ReleaseWorkflowCurrent&)> change;
    bool handled;
    std::string error;  // when handled
  };
  const std::vector<Case> cases = {
      {"not a candidate", {}, [](auto&, auto& v) { v.Media->ImageRequirementsPrepared = false; }, false, ""},
      {"the planner proposes a capture",
       {},
       [](auto& r, auto&) {
         api::MediaCaptureInstructions capture;
         capture.Purpose = api::ScreenshotPurposeFinal;
         capture.ManualFrames = {1250};
         r.Intent.Media = capture;
       },
       false, ""},
      {"the goal stops before media", {}, [](auto& r, auto&) { r.Goal = api::WorkflowGoalDuplicatesDecided; }, false,
       ""},
      {"still one hosted copy short", [](State&, api::MediaArtifactSet& m) { m.HostAttempts[0].Results.pop_back(); },
       {}, false, ""},
      {"the state moved on", {}, [](auto&, auto& v) { v.Workflow.Revision -= 1; }, true,
       "release workflow revision conflict"},
      {"completed by today's trackers", {}, {}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreBlocked(c.stored);
    const api::MediaArtifactSet before = Current();
    api::ContinueReleaseWorkflowRequest request = Request();
    api::ReleaseWorkflowCurrent view = View();
    if (c.change) c.change(request, view);
    const std::string row = Row(id_);
    auto got = Recover(request, view);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
      EXPECT_EQ(Row(id_), row);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->has_value(), c.handled);
    if (!c.handled) {
      EXPECT_EQ(Row(id_), row);
      continue;
    }
    const api::ReleaseWorkflowCurrent& after = **got;
    ASSERT_TRUE(after.Media);
    EXPECT_NE(after.Media->ID, before.ID);
    EXPECT_EQ(after.Media->Status, api::StageStatusCompleted);
    EXPECT_TRUE(after.Media->RequiredActions.empty());
    EXPECT_EQ(after.Media->Artifacts, before.Artifacts);
    EXPECT_EQ(after.Workflow.Revision, view.Workflow.Revision + 1);
    EXPECT_EQ(Current().ID, after.Media->ID);
    EXPECT_EQ(MediaTag(Retained(after.Media->ID)), "captured");
  }
}

}  // namespace persisted_media_recovery_test
}  // namespace strev::releaseworkflow
