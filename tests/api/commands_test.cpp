#include "api/commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "json/codec.h"

namespace strev::api {
namespace commands_test {

const ReleaseWorkflowCommandContext kContext{WorkflowID("workflow_1"), 3, "key-1"};
const MediaArtifactSetRef kMedia{MediaArtifactSetID("media_1"), 2};

void expectValidation(const Result<void>& got, const std::string& want, const std::string& name) {
  if (want.empty()) {
    EXPECT_TRUE(got) << name << ": " << got.error().message();
  } else {
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().message(), want) << name;
  }
}

TEST(CommandContextTest, ContextRuleComesFirst) {
  CancelReleaseWorkflowRequest cancel{{WorkflowID("workflow_1"), 0, "key"}, ""};
  expectValidation(cancel.Validate(), "expected workflow revision is required", "revision 0");
  cancel.ReleaseWorkflowCommandContext = {WorkflowID("workflow_1"), 3, "  "};
  expectValidation(cancel.Validate(), "idempotency key is required", "blank key");
  cancel.ReleaseWorkflowCommandContext = {WorkflowID(" "), 3, "key"};
  expectValidation(cancel.Validate(), "workflow ID is required", "blank workflow");

  // The context is checked before the request's own rules.
  DeleteReleaseWorkflowMediaRequest del{{WorkflowID("workflow_1"), 0, "key"}, {}, {}};
  expectValidation(del.Validate(), "expected workflow revision is required", "context before media");
}

TEST(CommandRequestsTest, MediaRules) {
  struct Case {
    std::string name;
    std::function<Result<void>()> validate;
    std::string want;
  } cases[] = {
      {"delete without artifacts", [] { return DeleteReleaseWorkflowMediaRequest{kContext, kMedia, {}}.Validate(); },
       "at least one media artifact ID is required"},
      {"delete with blank artifact",
       [] { return DeleteReleaseWorkflowMediaRequest{kContext, kMedia, {PublicResourceID(" ")}}.Validate(); },
       "media artifact ID is required"},
      {"reorder without exact media",
       [] {
         return ReorderReleaseWorkflowMediaRequest{kContext, {MediaArtifactSetID("media_1"), 0}, {}}.Validate();
       },
       "exact media artifact set is required"},
      {"selection ok",
       [] {
         return SetReleaseWorkflowMediaSelectionRequest{kContext, kMedia, {PublicResourceID("a")}, true}.Validate();
       },
       ""},
      {"remove hosted without artifacts",
       [] { return RemoveReleaseWorkflowHostedImagesRequest{kContext, kMedia, {}}.Validate(); },
       "at least one media artifact ID is required"},
      {"upload images with empty list", [] { return UploadReleaseWorkflowImagesRequest{kContext, kMedia, {}, ""}.Validate(); },
       ""},
      {"upload images with blank artifact",
       [] { return UploadReleaseWorkflowImagesRequest{kContext, kMedia, {PublicResourceID("")}, ""}.Validate(); },
       "media artifact ID is required"},
      {"retry host without artifacts",
       [] { return RetryReleaseWorkflowImageHostRequest{kContext, kMedia, {}, "ptpimg"}.Validate(); },
       "at least one media artifact ID is required"},
      {"retry host without host",
       [] {
         return RetryReleaseWorkflowImageHostRequest{kContext, kMedia, {PublicResourceID("a")}, " "}.Validate();
       },
       "image host is required"},
      {"attach without attachments", [] { return AttachReleaseWorkflowMediaRequest{kContext, {}, {}}.Validate(); },
       "at least one media attachment is required"},
      {"attach without staged resource",
       [] { return AttachReleaseWorkflowMediaRequest{kContext, {}, {MediaAttachment{}}}.Validate(); },
       "staged media resource ID is required"},
      {"attach without media reference",
       [] {
         MediaAttachment attachment;
         attachment.Resource.ID = WorkflowResourceID("resource_1");
         return AttachReleaseWorkflowMediaRequest{kContext, {}, {attachment}}.Validate();
       },
       ""},
  };
  for (auto& c : cases) expectValidation(c.validate(), c.want, c.name);
}

TEST(CommandRequestsTest, FramePreviewTimestamp) {
  struct Case {
    double seconds;
    std::string want;
  } cases[] = {
      {0, ""},
      {12.5, ""},
      {-0.001, "frame preview timestamp must not be negative"},
      {std::nan(""), "frame preview timestamp must be a finite number"},
      {std::numeric_limits<double>::infinity(), "frame preview timestamp must be a finite number"},
  };
  for (const auto& c : cases) {
    PreviewReleaseWorkflowFrameRequest r{kContext, "", c.seconds};
    expectValidation(r.Validate(), c.want, std::to_string(c.seconds));
  }
}

TEST(CommandRequestsTest, DescriptionAndRetryRules) {
  const DescriptionSetRef descriptions{DescriptionSetID("descriptions_1"), 4};
  expectValidation(ResetReleaseWorkflowDescriptionOverrideRequest{kContext, {DescriptionSetID(""), 4}, " "}.Validate(),
                   "exact description set is required", "reset reference first");
  expectValidation(ResetReleaseWorkflowDescriptionOverrideRequest{kContext, descriptions, " "}.Validate(),
                   "description group key is required", "reset group key");
  SaveReleaseWorkflowDescriptionOverrideRequest save{kContext, {descriptions, "group", ""}};
  expectValidation(save.Validate(), "", "save with empty source");
  save.Override.Descriptions.Revision = 0;
  expectValidation(save.Validate(), "exact description set is required", "save reference");

  const UploadResultRef result{UploadResultID("upload_result_1"), 2};
  const std::vector<TrackerID> repeated{TrackerID("blu"), TrackerID(" BLU ")};
  expectValidation(RetryReleaseWorkflowUploadRequest{kContext, {result, repeated}, false}.Validate(), "",
                   "upload retry does not check ids");
  expectValidation(RetryReleaseWorkflowUploadRequest{kContext, {result, {}}, false}.Validate(),
                   "at least one failed tracker ID is required", "upload retry without ids");
  expectValidation(RetryReleaseWorkflowUploadRequest{kContext, {{UploadResultID("x"), 0}, repeated}, false}.Validate(),
                   "exact prior upload result is required", "upload retry reference");
  expectValidation(RetryReleaseWorkflowClientInjectionRequest{kContext, {result, repeated}}.Validate(),
                   "tracker BLU appears more than once", "injection retry repeat");
  expectValidation(RetryReleaseWorkflowClientInjectionRequest{kContext, {result, {TrackerID("  ")}}}.Validate(),
                   "tracker ID is required", "injection retry blank");
  expectValidation(RetryReleaseWorkflowClientInjectionRequest{kContext, {result, {}}}.Validate(),
                   "at least one failed client injection tracker ID is required", "injection retry empty");
  expectValidation(InvalidateReleaseWorkflowTrackersRequest{kContext, {}, "stale"}.Validate(),
                   "at least one tracker ID is required", "invalidate");
}

TEST(CommandRequestsTest, QueriesWithoutContext) {
  expectValidation(GetReleaseWorkflowRequest{WorkflowID(" ")}.Validate(), "workflow ID is required", "get");
  expectValidation(GetReleaseWorkflowMediaPlanRequest{WorkflowID("w")}.Validate(), "", "media plan");
  expectValidation(ReleaseWorkflowOperationRequest{WorkflowID("w"), WorkflowOperationID(" ")}.Validate(),
                   "workflow operation ID is required", "operation");
}

TEST(CommandRequestsTest, ContextKeysStandAtTopLevel) {
  DecideReleaseWorkflowDuplicatesRequest decide;
  decide.StaffTokenConfirmations = std::map<TrackerID, DupeAssessmentID>{{TrackerID("BLU"), DupeAssessmentID("d_1")}};
  decide.ReleaseWorkflowCommandContext = kContext;
  decide.Decisions = {{TrackerID("BLU"), DupeDecisionAccepted}};
  auto text = json::Marshal(decide);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\"staffTokenConfirmations\":{\"BLU\":\"d_1\"},\"workflowId\":\"workflow_1\",\"expectedRevision\":3,"
            "\"idempotencyKey\":\"key-1\",\"decisions\":{\"BLU\":\"accepted\"}}");
  DecideReleaseWorkflowDuplicatesRequest back;
  ASSERT_TRUE(json::Unmarshal(*text, back));
  EXPECT_EQ(back, decide);
}

TEST(CapabilitiesRecordTest, TorrentClientsAreSortedDeterministically) {
  auto clients = ReleaseWorkflowCapabilityTorrentClients({" qbit ", "Deluge", "", "QBit", "qbit", "  ", "aria"});
  std::vector<std::string> ids;
  for (const auto& c : clients) {
    ids.push_back(c.ID);
    EXPECT_EQ(c.DisplayName, c.ID);
    EXPECT_TRUE(c.Configured);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"aria", "Deluge", "QBit", "qbit"}));
  // Input order does not change the result.
  auto reversed = ReleaseWorkflowCapabilityTorrentClients({"aria", "qbit", "QBit", "Deluge"});
  EXPECT_EQ(reversed, clients);

  ReleaseWorkflowCapabilities caps;
  caps.APIVersion = std::string(kReleaseWorkflowAPIVersion);
  caps.Features = SupportedReleaseWorkflowCapabilityFeatures();
  auto text = json::Marshal(caps);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"apiVersion\":\"1.0.0\""), std::string::npos);
  EXPECT_NE(text->find("\"features\":{\"compositeUpload\":true,\"typedFeedback\":true,"
                       "\"strictEligibleTrackerContinuation\":true}"),
            std::string::npos);
}

}  // namespace commands_test
}  // namespace strev::api
