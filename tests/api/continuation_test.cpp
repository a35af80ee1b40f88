#include "api/continuation.h"

#include <gtest/gtest.h>

#include <functional>

#include "json/codec.h"

namespace strev::api {
namespace continuation_test {

const WorkflowFingerprint kFP(std::string(64, 'c'));

ContinueReleaseWorkflowRequest existing(WorkflowGoal goal = WorkflowGoalMediaReady) {
  ContinueReleaseWorkflowRequest r;
  r.Authority = WorkflowAuthority{WorkflowID("workflow_1"), 4};
  r.IdempotencyKey = "key-1";
  r.Goal = std::move(goal);
  return r;
}

ContinueReleaseWorkflowRequest begin() {
  ContinueReleaseWorkflowRequest r;
  r.IdempotencyKey = "key-1";
  r.Goal = WorkflowGoalPrepared;
  PrepareInput input;
  input.SourcePath = "/data/Movie";
  r.Intent.Preparation = input;
  return r;
}

ReleaseCorrectionPatch patchWithRevision(uint64_t revision) {
  ReleaseCorrectionPatch patch;
  patch.ExpectedRevision = revision;
  return patch;
}

TEST(ContinueRequestValidateTest, Rules) {
  struct Case {
    std::string name;
    std::function<ContinueReleaseWorkflowRequest()> make;
    std::string want;
  } cases[] = {
      {"begin with preparation", begin, ""},
      {"projection with only tracker ids",
       [] {
         auto r = existing(WorkflowGoalTrackersProjected);
         r.Intent.TrackerIDs = {TrackerID("BLU")};
         return r;
       },
       ""},
      {"projection with an answer",
       [] {
         auto r = existing(WorkflowGoalTrackersProjected);
         r.Answers = {RequiredActionAnswer{RequiredActionID("a"), 4, {}, {}, {}}};
         return r;
       },
       "tracker projection cannot change release facts or resolve workflow actions"},
      {"projection without authority",
       [] {
         auto r = begin();
         r.Goal = WorkflowGoalTrackersProjected;
         return r;
       },
       "tracker projection requires exact workflow authority"},
      {"tracker input answers with category-only preparation",
       [] {
         auto r = begin();
         r.Intent.Preparation->Instructions.Category = CanonicalCategory("movie");
         r.Intent.TrackerInputAnswers = {{TrackerID("BLU"), {{"q", std::string("a")}}}};
         return r;
       },
       "trackerInputAnswers cannot be combined with release corrections"},
      {"tracker input answers with plain preparation",
       [] {
         auto r = begin();
         r.Intent.TrackerInputAnswers = {{TrackerID("BLU"), {{"q", std::nullopt}}}};
         return r;
       },
       ""},
      {"patch with facts",
       [] {
         auto r = existing();
         r.Intent.FactInstructions = ReleaseFactInstructions{};
         r.Intent.CorrectionPatch = patchWithRevision(2);
         return r;
       },
       "correctionPatch cannot be combined with factInstructions"},
      {"patch with category-only preparation",
       [] {
         auto r = begin();
         r.Intent.Preparation->Instructions.Category = CanonicalCategory("tv");
         r.Intent.CorrectionPatch = patchWithRevision(2);
         return r;
       },
       "correctionPatch cannot be combined with preparation fact corrections"},
      {"patch without loaded revision",
       [] {
         auto r = existing();
         r.Intent.CorrectionPatch = ReleaseCorrectionPatch{};
         return r;
       },
       "correctionPatch requires the loaded correction revision"},
      {"blank key before begin rule",
       [] {
         auto r = begin();
         r.Intent.Preparation.reset();
         r.IdempotencyKey = " ";
         return r;
       },
       "idempotency key is required"},
      {"begin without instructions",
       [] {
         auto r = begin();
         r.Intent.Preparation.reset();
         return r;
       },
       "begin workflow requires fact or preparation instructions"},
      {"unknown goal", [] { auto r = begin(); r.Goal = WorkflowGoal("published"); return r; },
       "unsupported workflow goal \"published\""},
      {"empty goal", [] { auto r = begin(); r.Goal = {}; return r; }, "unsupported workflow goal \"\""},
      {"interaction from preparation",
       [] {
         auto r = begin();
         r.Intent.Preparation->Controls.Interaction = InteractionUnattended;
         return r;
       },
       ""},
      {"unknown interaction in preparation",
       [] {
         auto r = begin();
         r.Intent.Preparation->Controls.Interaction = InteractionMode("robot");
         return r;
       },
       "unsupported workflow interaction mode \"robot\""},
      {"unknown execution mode",
       [] { auto r = begin(); r.Intent.ExecutionMode = WorkflowExecutionMode("fast"); return r; },
       "unsupported workflow execution mode \"fast\""},
      {"authority without revision",
       [] { auto r = existing(); r.Authority->ExpectedRevision = 0; return r; }, "exact workflow authority is required"},
      {"blank intent tracker",
       [] { auto r = existing(); r.Intent.TrackerIDs = {TrackerID("ant"), TrackerID(" ")}; return r; },
       "tracker ID is required"},
      {"repeated intent trackers pass",
       [] { auto r = existing(); r.Intent.TrackerIDs = {TrackerID("ant"), TrackerID("ANT")}; return r; }, ""},
      {"repeated upload trackers",
       [] { auto r = existing(); r.Intent.UploadTrackerIDs = {TrackerID("ant"), TrackerID("ANT")}; return r; },
       "upload trackers: tracker ANT appears more than once"},
      {"two duplicate checks", [] { auto r = existing(); r.Intent.DuplicateCheckCount = 2; return r; }, ""},
      {"three duplicate checks", [] { auto r = existing(); r.Intent.DuplicateCheckCount = 3; return r; },
       "duplicate check count cannot exceed two"},
      {"empty media selection",
       [] { auto r = existing(); r.Intent.MediaSelection = WorkflowMediaSelection{}; return r; },
       "explicit media selection requires at least one artifact"},
      {"blank media selection",
       [] { auto r = existing(); r.Intent.MediaSelection = WorkflowMediaSelection{{PublicResourceID("")}}; return r; },
       "media artifact ID is required"},
      {"upload approval without dry run",
       [] {
         auto r = existing();
         r.Approval = UploadApproval{RequiredActionID("a"), {UploadDryRunResultID("d"), 0}, kFP};
         return r;
       },
       "upload approval requires an exact dry run"},
      {"upload approval fingerprint",
       [] {
         auto r = existing();
         r.Approval = UploadApproval{RequiredActionID("a"), {UploadDryRunResultID("d"), 1}, WorkflowFingerprint("x")};
         return r;
       },
       "upload approval: workflow fingerprint must be a SHA-256 hex value"},
      {"tracker approval repeat",
       [] {
         auto r = existing();
         r.TrackerApproval = TrackerApproval{RequiredActionID("a"), {DupeAssessmentID("d"), 1}, kFP,
                                             {TrackerID("blu"), TrackerID("BLU ")}};
         return r;
       },
       "tracker approval tracker BLU appears more than once"},
      {"tracker approval empty",
       [] {
         auto r = existing();
         r.TrackerApproval = TrackerApproval{RequiredActionID("a"), {DupeAssessmentID("d"), 1}, kFP, {}};
         return r;
       },
       "tracker approval requires at least one tracker ID"},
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

TEST(ContinueRequestJsonTest, RoundTripKeepsPresence) {
  ContinueReleaseWorkflowRequest r = existing();
  r.Intent.TrackerInputAnswers = {{TrackerID("BLU"), {{"cleared", std::nullopt}, {"set", std::string("")}}}};
  r.Intent.DuplicateCheckCount = 2;
  auto text = json::Marshal(r);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"trackerInputAnswers\":{\"BLU\":{\"cleared\":null,\"set\":\"\"}}"), std::string::npos)
      << *text;
  EXPECT_EQ(text->find("\"answers\""), std::string::npos);
  ContinueReleaseWorkflowRequest back;
  ASSERT_TRUE(json::Unmarshal(*text, back));
  EXPECT_EQ(back, r);
}

}  // namespace continuation_test
}  // namespace strev::api
