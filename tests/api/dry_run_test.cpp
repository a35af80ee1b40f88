#include "api/dry_run.h"

#include <gtest/gtest.h>

#include <functional>

#include "json/codec.h"

namespace strev::api {
namespace dry_run_test {

const WorkflowFingerprint kFP(std::string(64, 'c'));
const Time kCreated = Time::FromCivil(2024, 5, 6, 7, 8, 9);

std::string ErrorText(const Result<void>& r) { return r ? "<ok>" : r.error().message(); }

WorkflowFailure Failure() {
  WorkflowFailure f;
  f.Failure.Code = OperationFailureCode("upload_failed");
  f.Failure.Message = "The tracker refused the upload.";
  return f;
}

TrackerDryRunReport Report(std::string id, StageStatus status) {
  TrackerDryRunReport r;
  r.TrackerID = TrackerID(std::move(id));
  r.UploadReleaseName = "Show S01E02 1080p BluRay-GRP";
  r.Status = std::move(status);
  r.Endpoint = "https://tracker.example/upload";
  r.Fields = {{"name", "Show"}, {"passkey", "[redacted]"}};
  r.SemanticFingerprint = kFP;
  r.ClientInjection.Status = StageStatusSkipped;
  return r;
}

UploadDryRunResult ValidResult() {
  UploadDryRunResult d;
  d.ID = UploadDryRunResultID("upload_dry_run_1");
  d.WorkflowID = WorkflowID("workflow_1");
  d.Revision = 8;
  d.ProjectionSet = {TrackerReleaseProjectionSetID("projections_1"), 2};
  d.Dupes = {DupeAssessmentID("dupes_1"), 3};
  d.Media = {MediaArtifactSetID("media_1"), 4};
  d.Descriptions = {DescriptionSetID("descriptions_1"), 5};
  d.InputFingerprint = kFP;
  d.TrackerIDs = {TrackerID("BHD"), TrackerID("PTP")};
  d.Reports = {Report("BHD", StageStatusCompleted), Report("PTP", StageStatusCompleted)};
  d.SucceededCount = 2;
  d.Status = StageStatusCompleted;
  d.CreatedAt = kCreated;
  return d;
}

TEST(UploadDryRunResultTest, Rules) {
  struct Case {
    std::string name;
    std::function<void(UploadDryRunResult&)> change;
    std::string want;
  } cases[] = {
      {"valid", [](auto&) {}, "<ok>"},
      {"no revision", [](auto& d) { d.Revision = 0; }, "upload dry run: snapshot revision must be positive"},
      {"descriptions", [](auto& d) { d.Descriptions.ID = {}; }, "upload dry run: descriptions id is required"},
      {"input", [](auto& d) { d.InputFingerprint = {}; },
       "upload dry run input: workflow fingerprint must be a SHA-256 hex value"},
      {"approval", [](auto& d) { d.TrackerApproval = TrackerApprovalSnapshotRef{}; },
       "upload dry run: tracker approval id is required"},
      {"no targets", [](auto& d) { d.TrackerIDs.clear(); }, "upload dry run requires target tracker IDs"},
      {"blank target", [](auto& d) { d.TrackerIDs[1] = TrackerID(" "); }, "upload dry run tracker ID is required"},
      {"repeated target", [](auto& d) { d.TrackerIDs[1] = TrackerID(" bhd"); },
       "upload dry run contains duplicate target tracker BHD"},
      {"missing report", [](auto& d) { d.Reports.pop_back(); },
       "upload dry run requires one report per target tracker"},
      {"report without name", [](auto& d) { d.Reports[0].UploadReleaseName = ""; },
       "upload dry-run report requires tracker id and upload release name"},
      {"untargeted before order", [](auto& d) { d.Reports[0].TrackerID = TrackerID("ULCX"); },
       "upload dry run report includes untargeted tracker ULCX"},
      {"order", [](auto& d) { std::swap(d.Reports[0], d.Reports[1]); },
       "upload dry run report order does not match target tracker order"},
      {"completed with failures", [](auto& d) { d.Reports[0].Failures = {Failure()}; },
       "completed upload dry-run tracker BHD must not contain failures"},
      {"failed without detail",
       [](auto& d) {
         d.Reports[1].Status = StageStatusFailed;
         d.SucceededCount = 1;
         d.FailedCount = 1;
         d.Status = StageStatusPartial;
       },
       "failed upload dry-run tracker PTP requires failure detail"},
      {"failed with only a warning",
       [](auto& d) {
         d.Reports[1].Status = StageStatusFailed;
         d.Reports[1].Warnings = {"banned group check failed"};
         d.SucceededCount = 1;
         d.FailedCount = 1;
         d.Status = StageStatusPartial;
       },
       "<ok>"},
      {"skipped with failures",
       [](auto& d) {
         d.Reports[1].Status = StageStatusSkipped;
         d.Reports[1].Failures = {Failure()};
       },
       "skipped upload dry-run tracker PTP must not contain failures"},
      {"blocked with completed injection",
       [](auto& d) {
         d.Reports[1].Status = StageStatusBlocked;
         d.Reports[1].ClientInjection.Status = StageStatusCompleted;
       },
       "blocked upload dry-run tracker PTP cannot contain completed client injection"},
      {"unknown status", [](auto& d) { d.Reports[0].Status = StageStatusReady; },
       "upload dry-run tracker BHD has invalid status \"ready\""},
      {"endpoint query", [](auto& d) { d.Reports[0].Endpoint = "https://t.example/upload?apikey=1"; },
       "upload dry-run tracker BHD endpoint must not expose query values"},
      {"semantic fingerprint", [](auto& d) { d.Reports[0].SemanticFingerprint = {}; },
       "upload dry-run tracker BHD semantic fingerprint: workflow fingerprint must be a SHA-256 hex value"},
      {"torrent fingerprint alone", [](auto& d) { d.Reports[0].TorrentFingerprint = kFP; },
       "upload dry-run tracker BHD exact torrent id and fingerprint must be paired"},
      {"empty field key", [](auto& d) { d.Reports[0].Fields.push_back({" ", "x"}); },
       "upload dry-run tracker BHD contains an empty field key"},
      {"repeated field keys", [](auto& d) { d.Reports[0].Fields.push_back({"Name", "x"}); }, "<ok>"},
      {"secret in clear", [](auto& d) { d.Reports[0].Fields.push_back({"session_token", "abc"}); },
       "upload dry-run tracker BHD field session_token must be redacted"},
      {"address with credentials", [](auto& d) { d.Reports[0].Fields.push_back({"url", "https://u:p@h.example/"}); },
       "upload dry-run tracker BHD field url must not expose URL credentials or query values"},
      {"scheme-relative address with credentials in text",
       [](auto& d) { d.Reports[0].Fields.push_back({"notes", "mirror //u:p@h.example/x"}); },
       "upload dry-run tracker BHD field notes must not expose URL credentials or query values"},
      {"no injection outcome", [](auto& d) { d.Reports[0].ClientInjection.Status = {}; },
       "upload dry-run tracker BHD requires a client-injection outcome"},
      {"pending injection of a completed report",
       [](auto& d) { d.Reports[0].ClientInjection.Status = StageStatusPending; },
       "pending upload dry-run client injection BHD requires blocked preparation"},
      {"unknown injection", [](auto& d) { d.Reports[0].ClientInjection.Status = StageStatusRunning; },
       "upload dry-run tracker BHD has invalid client-injection status \"running\""},
      {"counts in the wrong fields",
       [](auto& d) {
         d.Reports[1].Status = StageStatusFailed;
         d.Reports[1].Failures = {Failure()};
         d.SucceededCount = 1;
         d.SkippedCount = 1;
         d.Status = StageStatusPartial;
       },
       "upload dry run outcome counts do not match reports"},
      {"completed with a failure",
       [](auto& d) {
         d.Reports[1].Status = StageStatusFailed;
         d.Reports[1].Failures = {Failure()};
         d.SucceededCount = 1;
         d.FailedCount = 1;
       },
       "completed upload dry run requires successful reports and no failures"},
      {"failed with a success",
       [](auto& d) {
         d.Reports[1].Status = StageStatusFailed;
         d.Reports[1].Failures = {Failure()};
         d.SucceededCount = 1;
         d.FailedCount = 1;
         d.Status = StageStatusFailed;
       },
       "failed upload dry run requires failures and no successes"},
      {"blocked and completed reports: completed refused",
       [](auto& d) {
         d.Reports[1].Status = StageStatusBlocked;
         d.Reports[1].ClientInjection.Status = StageStatusPending;
         d.SucceededCount = 1;
       },
       "completed upload dry run requires successful reports and no failures"},
      {"blocked and completed reports: partial refused",
       [](auto& d) {
         d.Reports[1].Status = StageStatusBlocked;
         d.SucceededCount = 1;
         d.Status = StageStatusPartial;
       },
       "partial upload dry run requires successful and failed reports"},
      {"blocked and completed reports: blocked",
       [](auto& d) {
         d.Reports[1].Status = StageStatusBlocked;
         d.Reports[1].ClientInjection.Status = StageStatusPending;
         d.SucceededCount = 1;
         d.Status = StageStatusBlocked;
       },
       "<ok>"},
      {"blocked without a blocked report", [](auto& d) { d.Status = StageStatusBlocked; },
       "blocked upload dry run requires a blocked report"},
      {"skipped",
       [](auto& d) {
         d.Reports[0].Status = d.Reports[1].Status = StageStatusSkipped;
         d.SucceededCount = 0;
         d.SkippedCount = 2;
         d.Status = StageStatusSkipped;
       },
       "<ok>"},
      {"skipped with a success", [](auto& d) { d.Status = StageStatusSkipped; },
       "skipped upload dry run requires only skipped reports"},
      {"unknown overall status", [](auto& d) { d.Status = StageStatusReady; },
       "upload dry run has invalid status \"ready\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadDryRunResult d = ValidResult();
    c.change(d);
    EXPECT_EQ(ErrorText(d.Validate()), c.want);
  }
}

TEST(UploadDryRunResultTest, JsonForm) {
  const UploadDryRunResult d = ValidResult();
  const std::string encoded = json::Marshal(d).value();
  EXPECT_NE(encoded.find("\"clientInjection\":{\"status\":\"skipped\"}"), std::string::npos);
  EXPECT_EQ(encoded.find("\"explicitDryRun\""), std::string::npos);
  UploadDryRunResult read_back;
  ASSERT_TRUE(json::Unmarshal(encoded, read_back));
  EXPECT_EQ(read_back, d);
}

TEST(TrackerDryRunEntryTest, RedactedPreview) {
  TrackerDryRunEntry entry;
  entry.Status = " Ready ";
  entry.Endpoint = "https://tracker.example/upload.php?passkey=abc";
  entry.Payload = {{"name", "Show"},
                   {"auth_key", "k1"},
                   {"file_input", "/tmp/x.torrent"},
                   {"url", "https://tracker.example/t/1?torrent_pass=p"},
                   {"description", "Source: [url=https://tracker.example/t/2?rsskey=q9]here[/url]"}};
  entry.Files = {{"file_input", "/tmp/x.torrent", true}};
  TrackerDryRunDebugSection section;
  section.Endpoint = "https://u:pw@tracker.example/step2";
  section.Payload = {{"cookie", "sid=1"}};
  entry.DebugSections = {section};
  EXPECT_TRUE(entry.Ready());

  const TrackerDryRunEntry redacted = entry.Redacted();
  EXPECT_EQ(redacted.Endpoint, "https://tracker.example/upload.php");
  const std::map<std::string, std::string> want = {
      {"name", "Show"},
      {"auth_key", "[redacted]"},
      {"file_input", "[attachment]"},
      {"url", "https://tracker.example/t/1"},
      {"description", "Source: [url=https://tracker.example/t/2]here[/url]"}};
  EXPECT_EQ(redacted.Payload, want);
  EXPECT_EQ(redacted.DebugSections[0].Endpoint, "https://tracker.example/step2");
  EXPECT_EQ(redacted.DebugSections[0].Payload.at("cookie"), "[redacted]");
  EXPECT_EQ(entry.Payload.at("auth_key"), "k1");  // the original is untouched

  const std::string encoded = json::Marshal(redacted).value();
  for (const char* secret : {"abc", "k1", "torrent_pass", "sid=1", "pw@", "rsskey", "q9"}) {
    EXPECT_EQ(encoded.find(secret), std::string::npos) << secret;
  }
  entry.Status = "blocked";
  EXPECT_FALSE(entry.Ready());
}

}  // namespace dry_run_test
}  // namespace strev::api
