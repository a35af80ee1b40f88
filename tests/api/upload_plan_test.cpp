#include "api/upload_plan.h"

#include <gtest/gtest.h>

#include <functional>

#include "json/codec.h"

namespace strev::api {
namespace upload_plan_test {

const WorkflowFingerprint kFP(std::string(64, 'b'));
const Time kCreated = Time::FromCivil(2024, 5, 6, 7, 8, 9);

std::string ErrorText(const Result<void>& r) { return r ? "<ok>" : r.error().message(); }

WorkflowFailure Failure() {
  WorkflowFailure f;
  f.Failure.Code = OperationFailureCode("upload_failed");
  f.Failure.Message = "The tracker refused the upload.";
  return f;
}

UploadPlanTracker ReadyTracker(std::string id) {
  UploadPlanTracker t;
  t.TrackerID = TrackerID(std::move(id));
  t.UploadReleaseName = "Show S01E02 1080p BluRay-GRP";
  t.Endpoint = "https://tracker.example/api/torrents/upload";
  t.Fields = UploadPlanPreviewFields({{"name", "Show"}, {"api_token", "abc123"}, {"torrent", "/tmp/x.torrent"}},
                                     {"torrent"});
  t.Files = {{"torrent", true}};
  t.Eligible = true;
  t.Status = StageStatusReady;
  t.PreparedOperationID = PublicResourceID("upload-plan:op1");
  t.SemanticFingerprint = kFP;
  return t;
}

UploadPlan ValidPlan() {
  UploadPlan p;
  p.ID = UploadPlanID("plan_1");
  p.WorkflowID = WorkflowID("workflow_1");
  p.Revision = 7;
  p.Release = {ReleaseSnapshotID("release_1"), 1};
  p.ReleaseRef = {"/media/show", 3};
  p.ProjectionSet = {TrackerReleaseProjectionSetID("projections_1"), 2};
  p.Dupes = {DupeAssessmentID("dupes_1"), 3};
  p.Media = MediaArtifactSetRef{MediaArtifactSetID("media_1"), 4};
  p.Descriptions = DescriptionSetRef{DescriptionSetID("descriptions_1"), 5};
  p.InputFingerprint = kFP;
  p.Trackers = {ReadyTracker("BHD")};
  p.Status = StageStatusReady;
  p.SingleUse = true;
  p.CreatedAt = kCreated;
  p.ExpiresAt = kCreated.Add(std::chrono::minutes(30));
  return p;
}

TEST(UploadPlanTest, Rules) {
  struct Case {
    std::string name;
    std::function<void(UploadPlan&)> change;
    std::string want;
  } cases[] = {
      {"valid", [](auto&) {}, "<ok>"},
      {"no creation time", [](auto& p) { p.CreatedAt = Time(); }, "upload plan: snapshot creation time is required"},
      {"no workflow", [](auto& p) { p.WorkflowID = {}; }, "upload plan: workflow id is required"},
      {"release before projections",
       [](auto& p) {
         p.Release.ID = {};
         p.ProjectionSet.ID = {};
       },
       "upload plan: release id is required"},
      {"dupes", [](auto& p) { p.Dupes.Revision = 0; }, "upload plan: dupe assessment revision must be positive"},
      {"inexact release", [](auto& p) { p.ReleaseRef.SourcePath = " "; }, "upload plan requires an exact release ref"},
      {"approval", [](auto& p) { p.TrackerApproval = TrackerApprovalSnapshotRef{TrackerApprovalSnapshotID("a"), 0}; },
       "upload plan: tracker approval revision must be positive"},
      {"no descriptions", [](auto& p) { p.Descriptions.reset(); },
       "upload plan requires exact media and description refs"},
      {"media ref", [](auto& p) { p.Media->ID = {}; }, "upload plan: media artifacts id is required"},
      {"not single use", [](auto& p) { p.SingleUse = false; }, "upload plan must be single use"},
      {"expiry equal to creation", [](auto& p) { p.ExpiresAt = p.CreatedAt; },
       "upload plan expiry must follow creation"},
      {"input fingerprint", [](auto& p) { p.InputFingerprint = WorkflowFingerprint("zz"); },
       "upload plan input: workflow fingerprint must be a SHA-256 hex value"},
      {"no release name", [](auto& p) { p.Trackers[0].UploadReleaseName = " "; },
       "upload plan tracker requires id and upload release name"},
      {"duplicate tracker",
       [](auto& p) {
         p.Trackers[0].TrackerID = TrackerID(" aither");
         p.Trackers.push_back(ReadyTracker("AITHER"));
       },
       "upload plan contains duplicate tracker AITHER"},
      {"ready and ineligible", [](auto& p) { p.Trackers[0].Eligible = false; },
       "upload plan tracker BHD cannot be ready and ineligible"},
      {"failed without failures",
       [](auto& p) {
         p.Trackers[0].Status = StageStatusFailed;
         p.Trackers[0].Eligible = false;
       },
       "failed upload plan tracker BHD requires an ineligible operation and failure detail"},
      {"blocked and eligible", [](auto& p) { p.Trackers[0].Status = StageStatusBlocked; },
       "upload plan tracker BHD cannot be blocked and eligible"},
      {"unknown status", [](auto& p) { p.Trackers[0].Status = StageStatusCompleted; },
       "upload plan tracker BHD has invalid status \"completed\""},
      {"eligible with empty status", [](auto& p) { p.Trackers[0].Status = {}; }, "<ok>"},
      {"message without injection", [](auto& p) { p.Trackers[0].ClientInjectionMessage = "done"; },
       "upload plan tracker BHD client injection message requires a status"},
      {"completed injection without message",
       [](auto& p) { p.Trackers[0].ClientInjectionStatus = StageStatusCompleted; },
       "upload plan tracker BHD completed client injection requires a message"},
      {"skipped injection without message", [](auto& p) { p.Trackers[0].ClientInjectionStatus = StageStatusSkipped; },
       "upload plan tracker BHD skipped client injection requires a message"},
      {"unknown injection", [](auto& p) { p.Trackers[0].ClientInjectionStatus = StageStatusPending; },
       "upload plan tracker BHD has invalid client injection status \"pending\""},
      {"endpoint with a bare question mark", [](auto& p) { p.Trackers[0].Endpoint = "https://t.example/upload?"; },
       "upload plan tracker BHD endpoint must not expose query values"},
      {"endpoint with user info", [](auto& p) { p.Trackers[0].Endpoint = "https://user:pw@t.example/upload"; },
       "upload plan tracker BHD endpoint must not expose user info"},
      {"empty field key", [](auto& p) { p.Trackers[0].Fields.push_back({"  ", "x"}); },
       "upload plan tracker BHD contains an empty field key"},
      {"field keys differing in case", [](auto& p) { p.Trackers[0].Fields.push_back({"Name", "x"}); },
       "upload plan tracker BHD contains duplicate field name"},
      {"secret in clear", [](auto& p) { p.Trackers[0].Fields.push_back({"Author", "me"}); },
       "upload plan tracker BHD field author must be redacted"},
      {"redaction in capitals", [](auto& p) { p.Trackers[0].Fields.push_back({" API_Key ", "[REDACTED]"}); },
       "upload plan tracker BHD field api_key must be redacted"},
      {"redaction with blanks", [](auto& p) { p.Trackers[0].Fields.push_back({" API_Key ", " [redacted] "}); },
       "<ok>"},
      {"address with a passkey",
       [](auto& p) { p.Trackers[0].Fields.push_back({"announce", "https://t.example/announce?passkey=abc"}); },
       "upload plan tracker BHD field announce must not expose URL credentials or query values"},
      {"address with a passkey inside text",
       [](auto& p) {
         p.Trackers[0].Fields.push_back({"description", "[url=https://t.example/dl?passkey=abc]x[/url]"});
       },
       "upload plan tracker BHD field description must not expose URL credentials or query values"},
      {"semantic fingerprint", [](auto& p) { p.Trackers[0].SemanticFingerprint = {}; },
       "upload plan tracker BHD: workflow fingerprint must be a SHA-256 hex value"},
      {"eligible without operation", [](auto& p) { p.Trackers[0].PreparedOperationID = PublicResourceID(" "); },
       "upload plan tracker BHD eligible operation requires an opaque prepared-operation id"},
      {"torrent id alone", [](auto& p) { p.Trackers[0].TorrentArtifactID = PublicResourceID("torrent:1"); },
       "upload plan tracker BHD exact torrent id and fingerprint must be paired"},
      {"torrent fingerprint invalid",
       [](auto& p) {
         p.Trackers[0].TorrentArtifactID = PublicResourceID("torrent:1");
         p.Trackers[0].TorrentFingerprint = WorkflowFingerprint("abc");
       },
       "upload plan tracker BHD torrent fingerprint: workflow fingerprint must be a SHA-256 hex value"},
      {"failed injection without code",
       [](auto& p) {
         p.Trackers[0].ClientInjectionStatus = StageStatusFailed;
         p.Trackers[0].ClientInjectionMessage = "qBittorrent refused the torrent.";
       },
       "upload plan tracker BHD failed client injection requires a stable failure code"},
      {"code on skipped injection",
       [](auto& p) {
         p.Trackers[0].ClientInjectionStatus = StageStatusSkipped;
         p.Trackers[0].ClientInjectionMessage = "No client.";
         p.Trackers[0].ClientFailureCode = OperationFailureCode("client_failed");
       },
       "upload plan tracker BHD client failure code requires failed injection"},
      {"ready without eligible",
       [](auto& p) {
         p.Trackers[0].Eligible = false;
         p.Trackers[0].Status = StageStatusBlocked;
       },
       "ready upload plan requires an eligible tracker"},
      {"blocked without eligible",
       [](auto& p) {
         p.Trackers[0].Eligible = false;
         p.Trackers[0].Status = StageStatusBlocked;
         p.Status = StageStatusBlocked;
       },
       "<ok>"},
      {"skipped and empty",
       [](auto& p) {
         p.Trackers.clear();
         p.Status = StageStatusSkipped;
       },
       "<ok>"},
      {"skipped with a blocked tracker",
       [](auto& p) {
         p.Trackers[0].Eligible = false;
         p.Trackers[0].Status = StageStatusBlocked;
         p.Status = StageStatusSkipped;
       },
       "skipped upload plan requires only skipped tracker outcomes"},
      {"unavailable", [](auto& p) { p.Status = StageStatusUnavailable; }, "<ok>"},
      {"no status", [](auto& p) { p.Status = {}; }, "upload plan has invalid status \"\""},
      {"failed tracker with detail",
       [](auto& p) {
         p.Trackers.push_back(ReadyTracker("PTP"));
         p.Trackers[1].Eligible = false;
         p.Trackers[1].Status = StageStatusFailed;
         p.Trackers[1].Failures = {Failure()};
       },
       "<ok>"},
      {"expiry beyond year 9999", [](auto& p) { p.ExpiresAt = Time::FromCivil(10000, 1, 1); },
       "upload plan: record cannot be encoded: Time.MarshalJSON: year outside of range [0,9999]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadPlan p = ValidPlan();
    c.change(p);
    EXPECT_EQ(ErrorText(p.Validate()), c.want);
  }
}

TEST(UploadPlanTest, SecretLookingKeys) {
  for (const char* key : {"password", "passkey", "api_key", "x_apikey", "api_token", "csrf_token", "cookie",
                          "author", "client_secret"}) {
    EXPECT_TRUE(workflowFieldLooksSecret(key)) << key;
  }
  for (const char* key : {"name", "description", "imdb", "pass", "key"}) {
    EXPECT_FALSE(workflowFieldLooksSecret(key)) << key;
  }
}

TEST(UploadPlanPreviewTest, RedactsSecretsAndAddresses) {
  struct Case {
    std::string input;
    std::string want;
  } urls[] = {
      {"https://user:pw@img.example/a/b.png?rsskey=1#frag", "https://img.example/a/b.png"},
      {" https://tracker.example/announce?passkey=abc ", "https://tracker.example/announce"},
      {"https://tracker.example/dl/1?torrent_pass=x&id=2", "https://tracker.example/dl/1"},
      {"udp://tracker.example:1337/announce", "udp://tracker.example:1337/announce"},
      {"https://host.example", "https://host.example"},
      {"HTTPS://u@host.example?sid=1", "HTTPS://host.example"},
      {"plain text with ? mark", "plain text with ? mark"},
      {"/local/path?x", "/local/path?x"},
      {"://no-scheme?x", "://no-scheme?x"},
      // Addresses inside text are found wherever they stand; the text around them stays.
      {"see https://t.example/?rsskey=9 for details", "see https://t.example/ for details"},
      {"[url=https://t.example/dl?id=1&passkey=abc]Download[/url]", "[url=https://t.example/dl]Download[/url]"},
      {"//u:p@host.example/x", "//host.example/x"},
      {"mirror: //u:p@host.example and https://a:b@c.example/?k=1#f",
       "mirror: //host.example and https://c.example/"},
      {"<a href=\"https://t.example/rss?torrent_pass=x\">feed</a>", "<a href=\"https://t.example/rss\">feed</a>"},
      {"https://[::1]:8080/api?apikey=1", "https://[::1]:8080/api"},
      {"two\nlines https://t.example/a?x=1\nend", "two\nlines https://t.example/a\nend"},
      {"plain https://t.example/a text", "plain https://t.example/a text"},
      {"a local /media//film?x path", "a local /media//film?x path"},
  };
  for (const Case& c : urls) {
    EXPECT_EQ(redactPreviewURL(c.input), c.want) << c.input;
    EXPECT_FALSE(previewURLExposesCredentials(redactPreviewURL(c.input))) << c.input;
  }
  EXPECT_TRUE(previewURLExposesCredentials("https://u@h/"));
  EXPECT_TRUE(previewURLExposesCredentials("https://h/x?a=1"));
  EXPECT_TRUE(previewURLExposesCredentials("see https://t.example/?rsskey=9"));
  EXPECT_TRUE(previewURLExposesCredentials("[url=https://t/x?passkey=abc]"));
  EXPECT_TRUE(previewURLExposesCredentials("//u:p@host"));
  EXPECT_FALSE(previewURLExposesCredentials("https://h/x#a?b"));
  EXPECT_FALSE(previewURLExposesCredentials("what? no"));
  EXPECT_FALSE(previewURLExposesCredentials("ratio 1//2?"));

  const std::vector<UploadPlanField> fields = UploadPlanPreviewFields(
      {{"torrent", "/tmp/release.torrent"},
       {"Cookie", "session=1"},
       {"name", "Show"},
       {"link", "https://www.imdb.com/title/tt1/?ref_=x"},
       {"apikey_file", "/tmp/key"}},
      {"torrent", "apikey_file"});
  const std::vector<UploadPlanField> want = {{"Cookie", "[redacted]"},
                                             {"apikey_file", "[redacted]"},
                                             {"link", "https://www.imdb.com/title/tt1/"},
                                             {"name", "Show"},
                                             {"torrent", "[attachment]"}};
  EXPECT_EQ(fields, want);

  // A plan built from such previews passes validation and stores no secret.
  UploadPlan plan = ValidPlan();
  plan.Trackers[0].Fields = fields;
  plan.Trackers[0].Endpoint = redactPreviewURL("https://tracker.example/upload?api_token=abc");
  EXPECT_EQ(ErrorText(plan.Validate()), "<ok>");
  const std::string stored = json::Marshal(plan).value();
  EXPECT_EQ(stored.find("abc123"), std::string::npos);
  EXPECT_EQ(stored.find("session=1"), std::string::npos);
  EXPECT_EQ(stored.find("api_token=abc"), std::string::npos);
}

TEST(UploadPlanTest, JsonForm) {
  const UploadPlan p = ValidPlan();
  const std::string encoded = json::Marshal(p).value();
  for (const char* key : {"\"singleUse\":true", "\"semanticFingerprint\"", "\"preparedOperationId\"",
                          "\"uploadReleaseName\"", "\"expiresAt\""}) {
    EXPECT_NE(encoded.find(key), std::string::npos) << key;
  }
  for (const char* key : {"\"trackerApproval\"", "\"torrentArtifactId\"", "\"clientFailureCode\"", "\"warnings\""}) {
    EXPECT_EQ(encoded.find(key), std::string::npos) << key;
  }
  UploadPlan read_back;
  ASSERT_TRUE(json::Unmarshal(encoded, read_back));
  EXPECT_EQ(read_back, p);
}

}  // namespace upload_plan_test
}  // namespace strev::api
