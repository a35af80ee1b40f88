#include "api/references.h"

#include <gtest/gtest.h>

#include <set>

#include "api/fingerprint.h"
#include "api/identifiers.h"
#include "json/codec.h"

namespace strev::api {
namespace references_test {

TEST(IdentifierTest, KindUnderscoreAnd32HexDigits) {
  auto id = NewIdentifier<WorkflowID>();
  ASSERT_TRUE(id);
  ASSERT_EQ(id->str().size(), std::string("workflow_").size() + 32);
  EXPECT_TRUE(id->str().starts_with("workflow_"));
  EXPECT_EQ(id->str().find_first_not_of("0123456789abcdef", 9), std::string::npos);
  EXPECT_TRUE(NewIdentifier<TrackerProjectionInstructionSnapshotID>()->str().starts_with("projection_instructions_"));
  EXPECT_TRUE(GenerateIdentifier("  process ")->starts_with("process_"));
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(NewIdentifier<WorkflowOperationID>()->str());
  EXPECT_EQ(seen.size(), 100u);
}

TEST(ReferencesTest, ReleaseRefValidity) {
  EXPECT_TRUE((ReleaseRef{"/m/a.mkv", 1}.Valid()));
  EXPECT_FALSE((ReleaseRef{"/m/a.mkv", 0}.Valid()));
  EXPECT_FALSE((ReleaseRef{"   ", 2}.Valid()));
}

TEST(ReferencesTest, JsonForms) {
  WorkflowExactRefs refs;
  EXPECT_EQ(*json::Marshal(refs), "{}");
  refs.Release = ReleaseSnapshotRef{ReleaseSnapshotID("release_1"), 2};
  refs.DryRun = UploadDryRunResultRef{UploadDryRunResultID("d"), 1};
  EXPECT_EQ(*json::Marshal(refs), R"({"release":{"id":"release_1","revision":2},"dryRun":{"id":"d","revision":1}})");
  EXPECT_EQ(*json::Marshal(WorkflowResourceRef{WorkflowResourceID("r"), "", 0}), R"({"id":"r"})");
  EXPECT_EQ(*json::Marshal(WorkflowAuthority{WorkflowID("w"), 3}), R"({"workflowId":"w","expectedRevision":3})");
  EXPECT_EQ(*json::Marshal(ReleaseWorkflowCommandContext{WorkflowID("w"), 1, "k"}),
            R"({"workflowId":"w","expectedRevision":1,"idempotencyKey":"k"})");
  WorkflowExactRefs back;
  ASSERT_TRUE(json::Unmarshal(*json::Marshal(refs), back));
  EXPECT_EQ(back, refs);
}

TEST(ReferencesTest, UnlistedValuesOfNamedTypesSurviveARoundTrip) {
  WorkflowResourceRef r{WorkflowResourceID("not-a-known-kind: ✓"), "x/y", 5};
  auto copy = cloneWorkflowValue(r);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, r);
}

TEST(ReferencesTest, CommandContextRuleOrder) {
  struct Case {
    ReleaseWorkflowCommandContext in;
    std::string want;
  } cases[] = {
      {{WorkflowID(" "), 0, ""}, "workflow ID is required"},
      {{WorkflowID("w"), 0, ""}, "expected workflow revision is required"},
      {{WorkflowID("w"), 1, " \t"}, "idempotency key is required"},
      {{WorkflowID("w"), 1, "k"}, ""},
  };
  for (const auto& c : cases) {
    auto r = c.in.Validate();
    EXPECT_EQ(r ? "" : r.error().message(), c.want);
  }
}

TEST(ReferencesTest, IdentityChecksStopAtTheFirstRule) {
  struct Case {
    Result<void> got;
    std::string want;
  } cases[] = {
      {validateSnapshotIdentity(" ", 0, Time()), "snapshot id is required"},
      {validateSnapshotIdentity("s", 0, Time()), "snapshot revision must be positive"},
      {validateSnapshotIdentity("s", 1, Time()), "snapshot creation time is required"},
      {validateSnapshotIdentity("s", 1, Time::FromUnix(1)), ""},
      {validateWorkflowIdentity(WorkflowID(""), 0), "workflow id is required"},
      {validateWorkflowIdentity(WorkflowID("w"), 0), "workflow revision must be positive"},
      {validateTypedRef(ReleaseSnapshotRef{ReleaseSnapshotID(""), 0}, "release"), "release id is required"},
      {validateTypedRef(DupeAssessmentRef{DupeAssessmentID("d"), 0}, "duplicate assessment"),
       "duplicate assessment revision must be positive"},
      {validateOptionalTrackerApprovalRef(std::nullopt), ""},
      {validateOptionalTrackerApprovalRef(TrackerApprovalSnapshotRef{TrackerApprovalSnapshotID("a"), 0}),
       "tracker approval revision must be positive"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got ? "" : c.got.error().message(), c.want);
}

}  // namespace references_test
}  // namespace strev::api

