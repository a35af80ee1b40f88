#include "api/upload_request.h"

#include <gtest/gtest.h>

#include <functional>

#include "json/codec.h"

namespace strev::api {
namespace upload_request_test {

std::string ErrorText(const Result<void>& r) { return r ? "<ok>" : r.error().message(); }

// A body as the public API receives it.
constexpr std::string_view kSampleBody = R"({
  "source": {"path": "/media/Show.S01E02.1080p.BluRay-GRP"},
  "unattended": {"confirm": true},
  "execution": {"mode": "debug", "preparedRelease": "require", "runLogLevel": "warning"},
  "trackers": {
    "include": [" bhd", "PTP"],
    "remove": ["ulcx"],
    "sourceIds": {"BHD": "12345"},
    "defaultProjection": {"config": {"anon": true}},
    "projection": {
      "PTP": {
        "uploadReleaseName": null,
        "additionalNames": {"alt": "Le Show", "old": null},
        "questionnaire": {"source": "retail"},
        "site": {"tik": {"foreign": false, "discType": "BD50"}}
      }
    }
  },
  "preparation": {
    "facts": {
      "externalIds": {"tmdb": {"value": 1234}, "tvdb": {"value": null}, "imdb": {"value": "TT0123456"}},
      "releaseName": {"threeD": false, "manualYear": 2020, "noAka": true},
      "metadata": {"webDv": true, "originalLanguage": "en"},
      "category": "tv",
      "bluray": {"Mode": "auto"},
      "playlist": {"selected": ["00001.mpls"]}
    },
    "policy": {"keepFolder": true, "onlyId": false},
    "clientSearch": {"skip": true},
    "confirmRescan": true
  },
  "duplicates": {"remoteCheck": false, "checkCount": 2, "onEvidence": "ask", "allowUpload": ["PTP"]},
  "media": {
    "screenshots": {"count": 6, "countIsDefault": true, "frames": [100, 200], "comparisonPaths": ["/media/other.mkv"],
                    "comparisonPrimaryIndex": 1, "artifactIds": ["media:abc"]},
    "dvdMenus": {"capture": true, "maxItems": 4}
  },
  "descriptions": {"overrides": [{"groupKey": "main", "url": "https://pastebin.example/raw/1"}],
                   "templateVersion": "v2"},
  "imageHosting": {"preferredHost": "ptpimg", "skipUpload": false},
  "client": {"noSeed": true, "qbitTag": "strev"},
  "torrent": {"maxPieceSizeMiB": 16, "rehash": true}
})";

CreateReleaseWorkflowUploadRequest Decode(std::string_view body) {
  CreateReleaseWorkflowUploadRequest request;
  auto decoded = json::Unmarshal(body, request);
  EXPECT_TRUE(decoded) << decoded.error().message();
  request.IdempotencyKey = "api-key-1";
  return request;
}

TEST(CreateReleaseWorkflowUploadRequestTest, SampleBodyDecodesAndValidates) {
  const CreateReleaseWorkflowUploadRequest r = Decode(kSampleBody);
  EXPECT_EQ(ErrorText(r.Validate()), "<ok>");

  EXPECT_EQ(r.Source.Path, "/media/Show.S01E02.1080p.BluRay-GRP");
  ASSERT_TRUE(r.Unattended.has_value());
  EXPECT_TRUE(r.Unattended->Confirm);
  EXPECT_EQ(r.EffectiveMode(), ReleaseWorkflowUploadModeDebug);
  EXPECT_EQ(r.EffectivePreparedRelease(), ReleaseWorkflowPreparedReleaseRequire);
  EXPECT_EQ(r.Execution.RunLogLevel, "warning");
  EXPECT_EQ(r.Trackers.Include, (std::vector<TrackerID>{TrackerID(" bhd"), TrackerID("PTP")}));
  ASSERT_TRUE(r.Trackers.DefaultProjection.has_value());
  EXPECT_EQ(r.Trackers.DefaultProjection->Config.Anon, true);
  const ReleaseWorkflowUploadTrackerProjection& ptp = r.Trackers.Projection.at(TrackerID("PTP"));
  EXPECT_TRUE(ptp.UploadReleaseName.Present);
  EXPECT_TRUE(ptp.UploadReleaseName.Reset);
  EXPECT_EQ(ptp.AdditionalNames.at("alt"), "Le Show");
  EXPECT_FALSE(ptp.AdditionalNames.at("old").has_value());
  EXPECT_EQ(ptp.Site.TIK.Foreign, false);
  EXPECT_FALSE(r.Trackers.DefaultProjection->UploadReleaseName.Present);
  const ReleaseWorkflowUploadFacts& facts = r.Preparation.Facts;
  EXPECT_EQ(facts.ExternalIDs.TMDB->Value, 1234);
  ASSERT_TRUE(facts.ExternalIDs.TVDB.has_value());
  EXPECT_FALSE(facts.ExternalIDs.TVDB->Value.has_value());
  EXPECT_FALSE(facts.ExternalIDs.MAL.has_value());
  EXPECT_EQ(facts.ReleaseName.ThreeD, false);
  EXPECT_EQ(facts.ReleaseName.NoAKA, true);
  EXPECT_EQ(facts.Metadata.WebDV, true);
  EXPECT_EQ(facts.Category, CanonicalCategoryTV);
  EXPECT_EQ(r.Preparation.Policy.OnlyID, false);
  EXPECT_TRUE(r.Preparation.ConfirmRescan);
  EXPECT_EQ(r.DuplicateCheckCount(), 2);
  EXPECT_EQ(r.EffectiveDuplicateDisposition(), ReleaseWorkflowDuplicateAsk);
  EXPECT_EQ(r.Media.Screenshots.ArtifactIDs, std::vector<PublicResourceID>{PublicResourceID("media:abc")});
  EXPECT_EQ(r.Descriptions.Overrides[0].URL, "https://pastebin.example/raw/1");
  EXPECT_EQ(r.Torrent.MaxPieceSizeMiB, 16);

  // The JSON form reads back to the same request; the idempotency key never travels in it.
  const std::string encoded = json::Marshal(r).value();
  EXPECT_EQ(encoded.find("api-key-1"), std::string::npos);
  EXPECT_NE(encoded.find("\"uploadReleaseName\":null"), std::string::npos);
  EXPECT_NE(encoded.find("\"tvdb\":{\"value\":null}"), std::string::npos);
  CreateReleaseWorkflowUploadRequest read_back = Decode(encoded);
  EXPECT_EQ(read_back, r);
  // So a repeated request is recognised by its fingerprint whatever its key.
  read_back.IdempotencyKey = "another";
  EXPECT_EQ(read_back.ComputeFingerprint().value(), r.ComputeFingerprint().value());
  read_back.Media.Screenshots.Count = 5;
  EXPECT_NE(read_back.ComputeFingerprint().value(), r.ComputeFingerprint().value());
}

TEST(CreateReleaseWorkflowUploadRequestTest, MinimalBodyAndDefaults) {
  CreateReleaseWorkflowUploadRequest r = Decode(R"({"source":{"path":"/m/film.mkv"},"unattended":{}})");
  EXPECT_EQ(ErrorText(r.Validate()), "<ok>");
  EXPECT_EQ(r.EffectiveMode(), ReleaseWorkflowUploadModeUpload);
  EXPECT_EQ(r.EffectivePreparedRelease(), ReleaseWorkflowPreparedReleaseAllow);
  EXPECT_EQ(r.EffectiveDuplicateDisposition(), ReleaseWorkflowDuplicateBlock);
  EXPECT_EQ(r.DuplicateCheckCount(), 1);
  r.Duplicates.OnEvidence = ReleaseWorkflowDuplicateUpload;
  EXPECT_EQ(r.EffectiveDuplicateDisposition(), ReleaseWorkflowDuplicateUpload);

  CreateReleaseWorkflowUploadRequest without = Decode(R"({"source":{"path":"/m/film.mkv"}})");
  EXPECT_EQ(ErrorText(without.Validate()), "unattended object is required");
  without = Decode(R"({"source":{"path":"/m/film.mkv"},"unattended":null})");
  EXPECT_EQ(ErrorText(without.Validate()), "unattended object is required");
}

TEST(CreateReleaseWorkflowUploadRequestTest, Rules) {
  struct Case {
    std::string name;
    std::function<void(CreateReleaseWorkflowUploadRequest&)> change;
    std::string want;
  } cases[] = {
      {"authority without revision", [](auto& r) { r.Authority = WorkflowAuthority{WorkflowID("wf_1"), 0}; },
       "existing workflow authority requires an ID and revision"},
      {"authority", [](auto& r) { r.Authority = WorkflowAuthority{WorkflowID("wf_1"), 3}; }, "<ok>"},
      {"blank source", [](auto& r) { r.Source.Path = " \t"; }, "source path is required"},
      {"source before unattended",
       [](auto& r) {
         r.Source.Path = "";
         r.Unattended.reset();
       },
       "source path is required"},
      {"no idempotency key", [](auto& r) { r.IdempotencyKey = " "; }, "idempotency key is required"},
      {"mode", [](auto& r) { r.Execution.Mode = ReleaseWorkflowUploadMode("Upload"); },
       "unsupported upload execution mode \"Upload\""},
      {"log level", [](auto& r) { r.Execution.RunLogLevel = "verbose"; },
       "upload run log level: logging: unknown level \"verbose\""},
      {"empty log level", [](auto& r) { r.Execution.RunLogLevel = ""; }, "<ok>"},
      {"prepared policy", [](auto& r) { r.Execution.PreparedRelease = ReleaseWorkflowPreparedReleaseMode("never"); },
       "unsupported prepared release policy \"never\""},
      {"blank include", [](auto& r) { r.Trackers.Include.push_back(TrackerID(" ")); }, "tracker ID is required"},
      {"included and removed", [](auto& r) { r.Trackers.Remove.push_back(TrackerID("BHD ")); },
       "tracker BHD cannot be both included and removed"},
      {"blank source id key", [](auto& r) { r.Trackers.SourceIDs[TrackerID(" ")] = "1"; },
       "tracker source ID key is required"},
      {"blank projection key", [](auto& r) { r.Trackers.Projection[TrackerID("")] = {}; },
       "tracker projection key is required"},
      {"check count 0", [](auto& r) { r.Duplicates.CheckCount = 0; }, "duplicate check count must be one or two"},
      {"check count 3", [](auto& r) { r.Duplicates.CheckCount = 3; }, "duplicate check count must be one or two"},
      {"disposition", [](auto& r) { r.Duplicates.OnEvidence = ReleaseWorkflowDuplicateDisposition("skip"); },
       "unsupported duplicate evidence disposition \"skip\""},
      {"negative count", [](auto& r) { r.Media.Screenshots.Count = -1; }, "screenshot count must not be negative"},
      {"default origin without count",
       [](auto& r) {
         r.Media.Screenshots.Count.reset();
         r.Media.Screenshots.CountIsDefault = true;
       },
       "default screenshot count origin requires a count"},
      {"primary index 0", [](auto& r) { r.Media.Screenshots.ComparisonPrimaryIndex = 0; },
       "comparison primary index must identify a supplied comparison path"},
      {"primary index past the paths", [](auto& r) { r.Media.Screenshots.ComparisonPrimaryIndex = 2; },
       "comparison primary index must identify a supplied comparison path"},
      {"blank comparison path", [](auto& r) { r.Media.Screenshots.ComparisonPaths.push_back(" "); },
       "comparison path must be a non-blank path"},
      {"comparison path not UTF-8", [](auto& r) { r.Media.Screenshots.ComparisonPaths[0] = "/media/other\xff.mkv"; },
       R"(comparison path "/media/other\xff.mkv" is not valid UTF-8)"},
      {"DVD menu path not UTF-8", [](auto& r) { r.Media.DVDMenus.MenuPaths.push_back("/media/VIDEO_TS/\x80.IFO"); },
       R"(DVD menu path "/media/VIDEO_TS/\x80.IFO" is not valid UTF-8)"},
      {"source path not UTF-8", [](auto& r) { r.Source.Path = "/media/Show\xfe"; },
       R"(source path "/media/Show\xfe" is not valid UTF-8)"},
      {"menu path with NUL", [](auto& r) { r.Media.DVDMenus.MenuPaths.push_back(std::string("/m/a\0b", 6)); },
       "DVD menu path must be a non-blank path"},
      {"negative menu count", [](auto& r) { r.Media.DVDMenus.MaxItems = -1; }, "DVD menu count must not be negative"},
      {"blank group key", [](auto& r) { r.Descriptions.Overrides[0].GroupKey = " "; },
       "description override group key is required"},
      {"inline and file",
       [](auto& r) {
         r.Descriptions.Overrides[0].URL.reset();
         r.Descriptions.Overrides[0].Inline = "text";
         r.Descriptions.Overrides[0].File = "/tmp/d.txt";
       },
       "description override requires exactly one inline, file, or URL source"},
      {"no source", [](auto& r) { r.Descriptions.Overrides[0].URL.reset(); },
       "description override requires exactly one inline, file, or URL source"},
      {"empty inline text",
       [](auto& r) {
         r.Descriptions.Overrides[0].URL.reset();
         r.Descriptions.Overrides[0].Inline = "";
       },
       "<ok>"},
      {"blank file",
       [](auto& r) {
         r.Descriptions.Overrides[0].URL.reset();
         r.Descriptions.Overrides[0].File = "  ";
       },
       "description override file must be a non-blank path"},
      {"file not UTF-8",
       [](auto& r) {
         r.Descriptions.Overrides[0].URL.reset();
         r.Descriptions.Overrides[0].File = "/notes/d\xe9.txt";
       },
       R"(description override file "/notes/d\xe9.txt" is not valid UTF-8)"},
      {"ftp url", [](auto& r) { r.Descriptions.Overrides[0].URL = "ftp://host.example/d.txt"; },
       "description override URL must use http or https"},
      {"url without host", [](auto& r) { r.Descriptions.Overrides[0].URL = "https://"; },
       "description override URL must use http or https"},
      {"url with credentials", [](auto& r) { r.Descriptions.Overrides[0].URL = "https://u:p@host.example/d"; },
       "description override URL must use http or https"},
      {"url with blanks around", [](auto& r) { r.Descriptions.Overrides[0].URL = " https://host.example/d "; },
       "<ok>"},
      {"noHash and rehash", [](auto& r) { r.Torrent.NoHash = true; }, "torrent noHash and rehash cannot both be true"},
      {"noHash false", [](auto& r) { r.Torrent.NoHash = false; }, "<ok>"},
      {"imdb tt alone", [](auto& r) { r.Preparation.Facts.ExternalIDs.IMDB->Value = "tt"; },
       "IMDb ID must use tt-prefixed form"},
      {"imdb without prefix", [](auto& r) { r.Preparation.Facts.ExternalIDs.IMDB->Value = "0123456"; },
       "IMDb ID must use tt-prefixed form"},
      {"imdb with a letter", [](auto& r) { r.Preparation.Facts.ExternalIDs.IMDB->Value = "tt01a3"; },
       "IMDb ID must use tt-prefixed numeric form"},
      {"imdb blank", [](auto& r) { r.Preparation.Facts.ExternalIDs.IMDB->Value = " "; }, "<ok>"},
      {"negative tmdb", [](auto& r) { r.Preparation.Facts.ExternalIDs.TMDB->Value = -1; },
       "tmdb ID must not be negative"},
      {"several negative: the first in fixed order",
       [](auto& r) {
         r.Preparation.Facts.ExternalIDs.MAL = ReleaseWorkflowUploadNumericID{-2};
         r.Preparation.Facts.ExternalIDs.TVmaze = ReleaseWorkflowUploadNumericID{-3};
       },
       "tvmaze ID must not be negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateReleaseWorkflowUploadRequest r = Decode(kSampleBody);
    c.change(r);
    EXPECT_EQ(ErrorText(r.Validate()), c.want);
  }
}

TEST(CreateReleaseWorkflowUploadRequestTest, HDRSettingsComeFirst) {
  // The HDR rules' own errors, unwrapped, before the source path rule.
  CreateReleaseWorkflowUploadRequest r = Decode(R"({"source":{"path":""},"hdrAnalysis":{"Formats":"nonsense"}})");
  EXPECT_EQ(ErrorText(r.Validate()), "HDR format selection is invalid");
  r = Decode(R"({"source":{"path":""},"hdrComparisonSelection":{"Path":"/media/other.mkv"}})");
  EXPECT_EQ(ErrorText(r.Validate()),
            "comparison selection requires a path and pending comparison options without a source ID");
}

TEST(CreateReleaseWorkflowUploadRequestTest, TypeMismatchIsAnError) {
  CreateReleaseWorkflowUploadRequest r;
  EXPECT_FALSE(json::Unmarshal(R"({"duplicates":{"checkCount":1.5}})", r));
  EXPECT_FALSE(json::Unmarshal(R"({"preparation":{"facts":{"externalIds":{"tmdb":{"value":"12"}}}}})", r));
}

}  // namespace upload_request_test
}  // namespace strev::api
