// Front-end requests mapped onto commands: validation first, then the members copied as
// they are.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "releaseworkflow/request_mapping.h"

namespace strev::releaseworkflow {
namespace request_mapping_test {

api::ReleaseWorkflowCommandContext Context(std::string workflow = "workflow_1", api::WorkflowRevision revision = 3,
                                           std::string key = "key-1") {
  return {api::WorkflowID(std::move(workflow)), revision, std::move(key)};
}

std::string Refusal(const Result<Command>& mapped) {
  EXPECT_FALSE(mapped);
  return mapped ? "" : mapped.error().message();
}

TEST(RequestMappingTest, TheCommandContextIsCheckedFirstInOrder) {
  struct Case {
    api::ReleaseWorkflowCommandContext context;
    std::string want;
  } cases[] = {
      {Context(" "), "validate release workflow request: workflow ID is required"},
      {Context("w", 0, " "), "validate release workflow request: expected workflow revision is required"},
      {Context("w", 1, " "), "validate release workflow request: idempotency key is required"},
  };
  for (const auto& c : cases) {
    api::InvalidateReleaseWorkflowTrackersRequest request;  // its own rule would fail too
    request.ReleaseWorkflowCommandContext = c.context;
    EXPECT_EQ(Refusal(CommandFromRequest(request)), c.want);
  }
}

TEST(RequestMappingTest, ContextValuesReachTheCommandUntrimmed) {
  api::CancelReleaseWorkflowRequest request;
  request.ReleaseWorkflowCommandContext = Context(" workflow_1 ", 3, " key ");
  request.Reason = "user";
  auto mapped = CommandFromRequest(request);
  ASSERT_TRUE(mapped) << mapped.error().message();
  const auto* cancel = mapped->As<CancelWorkflowCommand>();
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->WorkflowID, api::WorkflowID(" workflow_1 "));
  EXPECT_EQ(cancel->ExpectedRevision, 3u);
  EXPECT_EQ(cancel->IdempotencyKey, " key ");
  EXPECT_EQ(cancel->Reason, "user");
}

TEST(RequestMappingTest, ImageUploadAndItsRetryDifferOnlyInRetry) {
  const api::MediaArtifactSetRef media{api::MediaArtifactSetID("media_1"), 2};
  api::UploadReleaseWorkflowImagesRequest upload{Context(), media, {}, ""};
  auto plain = CommandFromRequest(upload);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(plain->name(), "upload_media_images");
  EXPECT_FALSE(plain->As<UploadMediaImagesCommand>()->Retry);

  api::RetryReleaseWorkflowImageHostRequest retry{Context(), media, {}, "imgbox"};
  EXPECT_EQ(Refusal(CommandFromRequest(retry)),
            "validate release workflow request: at least one media artifact ID is required");
  retry.ArtifactIDs = {api::PublicResourceID("a1")};
  upload.ArtifactIDs = retry.ArtifactIDs;
  upload.Host = retry.Host;
  auto retried = CommandFromRequest(retry);
  auto uploaded = CommandFromRequest(upload);
  ASSERT_TRUE(retried && uploaded);
  EXPECT_TRUE(retried->As<UploadMediaImagesCommand>()->Retry);
  EXPECT_FALSE(retried->As<UploadMediaImagesCommand>()->PreferredHost);
  EXPECT_NE(*commandFingerprint(retried->mutation()), *commandFingerprint(uploaded->mutation()));
}

TEST(RequestMappingTest, TrackerListsOfRetries) {
  const api::UploadResultRef result{api::UploadResultID("upload_1"), 4};
  const std::vector<api::TrackerID> ids = {api::TrackerID("abc"), api::TrackerID(" ABC ")};
  api::RetryReleaseWorkflowClientInjectionRequest inject{Context(), {result, ids}};
  EXPECT_EQ(Refusal(CommandFromRequest(inject)), "validate release workflow request: tracker ABC appears more than once");
  api::RetryReleaseWorkflowUploadRequest upload{Context(), {result, ids}, true};
  auto mapped = CommandFromRequest(upload);
  ASSERT_TRUE(mapped) << mapped.error().message();
  EXPECT_EQ(mapped->As<RetryFailedUploadsCommand>()->Retry.TrackerIDs, ids);
  EXPECT_TRUE(mapped->As<RetryFailedUploadsCommand>()->NoSeed);
}

TEST(RequestMappingTest, ComparisonPathBound) {
  api::SelectReleaseWorkflowHDRComparisonRequest request{Context(), {"/media/Film.2001.mkv", 2}, std::string(32768, 'p')};
  auto mapped = CommandFromRequest(request);
  ASSERT_TRUE(mapped) << mapped.error().message();
  EXPECT_FALSE(mapped->As<SelectHDRComparisonCommand>()->ForComposite);
  request.SourcePath.push_back('p');
  EXPECT_EQ(Refusal(CommandFromRequest(request)),
            "validate release workflow request: HDR comparison requires an explicit bounded source path");
}

TEST(RequestMappingTest, EveryRequestTypeMapsToItsCommand) {
  const api::MediaArtifactSetRef media{api::MediaArtifactSetID("media_1"), 2};
  const std::vector<api::PublicResourceID> artifacts = {api::PublicResourceID("a1")};
  const api::DescriptionSetRef descriptions{api::DescriptionSetID("descriptions_1"), 2};
  api::MediaAttachment attachment;
  attachment.Resource.ID = api::WorkflowResourceID("staged-media:1");
  struct Row {
    Result<Command> mapped;
    std::string name;
  };
  const std::vector<Row> rows = {
      {CommandFromRequest(api::SetReleaseWorkflowAudioAnalysisEnabledRequest{Context(), true}),
       "set_audio_analysis_enabled"},
      {CommandFromRequest(api::SetReleaseWorkflowHDRAnalysisEnabledRequest{Context(), true, artifacts}),
       "set_hdr_analysis_enabled"},
      {CommandFromRequest(api::SetReleaseWorkflowMediaSelectionRequest{Context(), media, artifacts, true}),
       "set_media_selection"},
      {CommandFromRequest(api::DeleteReleaseWorkflowMediaRequest{Context(), media, artifacts}), "delete_media_artifacts"},
      {CommandFromRequest(api::ReorderReleaseWorkflowMediaRequest{Context(), media, artifacts}),
       "reorder_media_artifacts"},
      {CommandFromRequest(api::AttachReleaseWorkflowMediaRequest{Context(), std::nullopt, {attachment}}),
       "attach_media_artifacts"},
      {CommandFromRequest(api::RemoveReleaseWorkflowHostedImagesRequest{Context(), media, artifacts}),
       "remove_hosted_images"},
      {CommandFromRequest(api::SaveReleaseWorkflowDescriptionOverrideRequest{Context(), {descriptions, "group", ""}}),
       "save_description_override"},
      {CommandFromRequest(api::ResetReleaseWorkflowDescriptionOverrideRequest{Context(), descriptions, "group"}),
       "reset_description_override"},
      {CommandFromRequest(
           api::InvalidateReleaseWorkflowTrackersRequest{Context(), {api::TrackerID("PTP")}, "settings changed"}),
       "invalidate_trackers"},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(row.mapped) << row.name << ": " << row.mapped.error().message();
    EXPECT_EQ(row.mapped->name(), row.name);
  }
  auto save = CommandFromRequest(api::SaveReleaseWorkflowDescriptionOverrideRequest{Context(), {descriptions, "group", ""}});
  EXPECT_EQ(save->As<SaveDescriptionOverrideCommand>()->Source, "");
}

TEST(RequestMappingTest, AnotherTypeIsUnsupported) {
  api::GetReleaseWorkflowRequest query{api::WorkflowID("workflow_1")};
  auto mapped = CommandFromRequest(query);
  ASSERT_FALSE(mapped);
  EXPECT_EQ(mapped.error().message(), "unsupported release workflow request strev::api::GetReleaseWorkflowRequest");
}

}  // namespace request_mapping_test
}  // namespace strev::releaseworkflow
