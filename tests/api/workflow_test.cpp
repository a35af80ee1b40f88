#include "api/workflow.h"

#include <gtest/gtest.h>

#include <functional>

#include "json/codec.h"

namespace strev::api {
namespace workflow_test {

const Time kCreated = Time::FromCivil(2024, 2, 3, 4, 5, 6);

template <class IdT>
TypedRef<IdT> ref(const char* id, WorkflowRevision revision = 1) {
  return TypedRef<IdT>{IdT(id), revision};
}

ReleaseWorkflow draft() {
  ReleaseWorkflow w;
  w.ID = WorkflowID("workflow_1");
  w.Revision = 1;
  w.FactInstructions = ref<ReleaseFactInstructionSnapshotID>("facts_1");
  w.Status = WorkflowStatusDraft;
  w.CreatedAt = kCreated;
  w.UpdatedAt = kCreated;
  return w;
}

// A header with every stage up to the upload result.
ReleaseWorkflow uploaded() {
  ReleaseWorkflow w = draft();
  w.Release = ref<ReleaseSnapshotID>("release_1");
  w.InputReadiness = ref<InputReadinessSnapshotID>("input_readiness_1");
  w.TrackerCatalog = ref<TrackerCatalogSnapshotID>("catalog_1");
  w.TrackerRuntime = ref<TrackerRuntimeSnapshotID>("runtime_1");
  w.Selection = ref<TrackerSelectionID>("selection_1");
  w.TrackerProjections = ref<TrackerReleaseProjectionSetID>("projections_1");
  w.TrackerPreflight = ref<TrackerPreflightAssessmentID>("preflight_1");
  w.Dupes = ref<DupeAssessmentID>("dupes_1");
  w.TrackerApproval = ref<TrackerApprovalSnapshotID>("tracker_approval_1");
  w.Media = ref<MediaArtifactSetID>("media_1");
  w.Descriptions = ref<DescriptionSetID>("descriptions_1");
  w.DryRun = ref<UploadDryRunResultID>("upload_dry_run_1");
  w.UploadResult = ref<UploadResultID>("upload_result_1");
  w.Status = WorkflowStatusCompleted;
  return w;
}

WorkflowFailure aFailure() {
  return WorkflowFailure{OperationFailure{FailureInternal, OperationKindUnknown, {}, {}, "It broke. Retry.",
                                          RecoveryRetry},
                         {}, ""};
}

TEST(ReleaseWorkflowValidateTest, RuleOrder) {
  struct Case {
    std::string name;
    std::function<ReleaseWorkflow()> make;
    std::string want;
  } cases[] = {
      {"draft", draft, ""},
      {"full road", uploaded, ""},
      {"no id", [] { auto w = draft(); w.ID = {}; return w; }, "release workflow: workflow id is required"},
      {"no revision", [] { auto w = draft(); w.Revision = 0; return w; },
       "release workflow: workflow revision must be positive"},
      {"updated one second early",
       [] { auto w = draft(); w.UpdatedAt = kCreated.Add(std::chrono::seconds(-1)); return w; },
       "release workflow requires valid timestamps"},
      {"no creation time", [] { auto w = draft(); w.CreatedAt = {}; return w; },
       "release workflow requires valid timestamps"},
      {"fact instructions", [] { auto w = draft(); w.FactInstructions.Revision = 0; return w; },
       "release workflow: fact instructions revision must be positive"},
      {"selection without runtime beats later rules",
       [] { auto w = uploaded(); w.TrackerRuntime.reset(); w.Release.reset(); return w; },
       "tracker selection requires catalog and runtime snapshots"},
      {"input readiness reference",
       [] { auto w = uploaded(); w.InputReadiness->ID = {}; return w; },
       "release workflow: input readiness id is required"},
      {"input readiness without release",
       [] { auto w = draft(); w.InputReadiness = ref<InputReadinessSnapshotID>("r"); return w; },
       "input readiness requires a release snapshot"},
      {"projections without selection",
       [] { auto w = draft(); w.Release = ref<ReleaseSnapshotID>("r");
            w.TrackerProjections = ref<TrackerReleaseProjectionSetID>("p"); return w; },
       "tracker projections require release, catalog, runtime, and selection"},
      {"preflight without projections",
       [] { auto w = draft(); w.TrackerPreflight = ref<TrackerPreflightAssessmentID>("p"); return w; },
       "tracker preflight requires tracker projections"},
      {"dupes without projections",
       [] { auto w = draft(); w.Dupes = ref<DupeAssessmentID>("d"); return w; },
       "dupe assessment requires tracker projections and selection"},
      {"approval without preflight",
       [] { auto w = uploaded(); w.TrackerPreflight.reset(); return w; },
       "tracker approval requires exact post-dupe dependencies"},
      {"media without projections",
       [] { auto w = draft(); w.Media = ref<MediaArtifactSetID>("m"); return w; },
       "media and descriptions require tracker projections"},
      {"hdr without release",
       [] { auto w = draft(); w.HDRAnalysis = ref<HDRAnalysisResultID>("h"); return w; },
       "HDR analysis requires a release snapshot"},
      {"audio without feature",
       [] { auto w = uploaded(); w.AudioAnalysis = ref<AudioAnalysisResultID>("a"); return w; },
       "audio analysis result requires the feature to be enabled"},
      {"audio enabled", [] { auto w = uploaded(); w.AudioAnalysis = ref<AudioAnalysisResultID>("a");
                             w.AudioAnalysisEnabled = true; return w; }, ""},
      {"dry run without descriptions",
       [] { auto w = uploaded(); w.Descriptions.reset(); return w; },
       "dry-run and upload results require exact workflow dependencies"},
      {"completed without result",
       [] { auto w = uploaded(); w.UploadResult.reset(); return w; }, "completed workflow requires an upload result"},
      {"completed, every tracker already uploaded",
       [] { auto w = draft(); w.Status = WorkflowStatusCompleted;
            w.SubmissionExclusions = {{TrackerID("BLU"), "already there", kCreated}, {TrackerID("ANT"), "dupe", kCreated}};
            return w; }, ""},
      {"completed with projections but no result",
       [] { auto w = uploaded(); w.UploadResult.reset(); w.DryRun.reset();
            w.SubmissionExclusions = {{TrackerID("BLU"), "already there", kCreated}}; return w; },
       "completed workflow requires an upload result"},
      {"blocked without reason", [] { auto w = draft(); w.Status = WorkflowStatusBlocked; return w; },
       "blocked workflow requires actions or failures"},
      {"blocked with one failure",
       [] { auto w = draft(); w.Status = WorkflowStatusBlocked; w.Failures = {aFailure()}; return w; }, ""},
      {"unencodable exclusion time",
       [] { auto w = draft(); w.SubmissionExclusions = {{TrackerID("BLU"), "x", Time::FromCivil(-1, 1, 1)}}; return w; },
       "record cannot be encoded: Time.MarshalJSON: year outside of range [0,9999]"},
  };
  for (auto& c : cases) {
    auto got = c.make().Validate();
    if (c.want.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.want) << c.name;
    }
  }
}

TEST(ReleaseWorkflowValidateTest, JsonOmitsEmptyStages) {
  ReleaseWorkflow w = draft();
  auto text = json::Marshal(w);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\"id\":\"workflow_1\",\"revision\":1,\"factInstructions\":{\"id\":\"facts_1\",\"revision\":1},"
            "\"status\":\"draft\",\"createdAt\":\"2024-02-03T04:05:06Z\",\"updatedAt\":\"2024-02-03T04:05:06Z\"}");
  ReleaseWorkflow back;
  ASSERT_TRUE(json::Unmarshal(*text, back));
  EXPECT_EQ(back, w);
}

TEST(WorkflowVocabularyTest, ModesAndGoals) {
  EXPECT_EQ(NormalizeWorkflowExecutionMode({}), WorkflowExecutionNormal);
  EXPECT_EQ(NormalizeWorkflowExecutionMode(WorkflowExecutionMode("Debug")), WorkflowExecutionMode("Debug"));
  EXPECT_TRUE(validWorkflowExecutionMode({}));
  EXPECT_FALSE(validWorkflowExecutionMode(WorkflowExecutionMode("Debug")));
  EXPECT_TRUE(validWorkflowInteraction(InteractionUnattendedConfirm));
  EXPECT_FALSE(validWorkflowInteraction(InteractionMode("auto")));
  EXPECT_TRUE(validWorkflowGoal(WorkflowGoalUploaded));
  EXPECT_FALSE(validWorkflowGoal({}));
}

TrackerReleaseProjection projectionWith(const char* tracker, const char* code, const char* message) {
  TrackerReleaseProjection p;
  p.TrackerID = TrackerID(tracker);
  TrackerPolicyDecision d;
  d.Code = code;
  d.Message = message;
  p.PolicyDecisions = {d};
  return p;
}

TEST(TrackerGuidanceTest, HistoryAndCurrent) {
  const auto shown = projectionWith("BHD", "guidance_api_key_expiry", "Your API key expires soon.");
  Context bare = Context::Background();
  EXPECT_TRUE(TrackerGuidanceWasPresented(bare, TrackerID("BHD"), "guidance_api_key_expiry",
                                          "Your API key expires soon.", shown));
  EXPECT_FALSE(TrackerGuidanceWasPresented(bare, TrackerID("BHD"), "guidance_api_key_expiry",
                                           "Your API key expires  soon.", shown));
  EXPECT_FALSE(TrackerGuidanceWasPresented(bare, TrackerID("bhd"), "guidance_api_key_expiry",
                                           "Your API key expires soon.", shown));
  EXPECT_FALSE(TrackerGuidanceWasPresented(bare, TrackerID("BHD"), "guidance_api_key_expiry",
                                           "Your API key expires soon.", std::nullopt));

  // An empty history in the context wins over `current`.
  Context empty = WithTrackerGuidanceHistory(bare, {});
  EXPECT_FALSE(TrackerGuidanceWasPresented(empty, TrackerID("BHD"), "guidance_api_key_expiry",
                                           "Your API key expires soon.", shown));
  Context history = WithTrackerGuidanceHistory(bare, {projectionWith("ANT", "x", "y"), shown});
  EXPECT_TRUE(TrackerGuidanceWasPresented(history, TrackerID("BHD"), "guidance_api_key_expiry",
                                          "Your API key expires soon.", std::nullopt));
}

}  // namespace workflow_test
}  // namespace strev::api
