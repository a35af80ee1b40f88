// Reusable media: commits, loads, tombstones and the active input's authority; reusable
// descriptions; metadata evidence.
#include <gtest/gtest.h>

#include <functional>

#include "api/active_input.h"
#include "base/strings.h"
#include "content_fixture.h"
#include "services/db/errors.h"
#include "workflow_fixture.h"

namespace strev::db {
namespace media_reuse_test {

using testing::ActiveInputFor;
using testing::Binding;
using testing::ContentDB;
using testing::kSource;
using testing::QueryInt;
using testing::QueryText;
using testing::QueryTexts;
using testing::TempDir;
using testing::WithAuthority;

const api::MediaCompatibilityKey kKey{std::string(64, 'e')};
const std::string kDigest = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";

api::UploadedImageLink Link(std::string_view host, std::string_view scope = "global") {
  api::UploadedImageLink link;
  link.Host = std::string(host);
  link.UsageScope = std::string(scope);
  link.AccountScope = "anonymous";
  link.ImgURL = fmt::format("https://{}/i.png", host);
  link.UploadedAt = Time::FromCivil(2026, 3, 1);
  return link;
}

// An asset of the binding at `path`, with capture fingerprint `capture` and digest `digest`.
api::ReusableMediaAsset Asset(std::string_view path, std::string_view capture = "cap-1",
                              std::string_view digest = kDigest, const api::PreparedMediaBinding& binding = Binding()) {
  api::ReusableMediaAsset a;
  a.Binding = binding;
  a.CompatibilityKey = kKey;
  a.CaptureFingerprint = api::WorkflowFingerprint(capture);
  a.ContentSHA256 = std::string(digest);
  a.Kind = api::MediaArtifactKind("screenshot");
  a.Image.Path = std::string(path);
  a.Image.Purpose = api::ScreenshotPurposeFinal;
  a.Image.Width = 1920;
  a.Image.TimestampSeconds = 12.5;
  a.Selected = true;
  return a;
}

api::ReusableMediaCommit Commit(uint64_t revision = 1) {
  return {api::WorkflowID("wf-a"), api::MediaArtifactSetID("media-1"), revision};
}

class MediaReuseTest : public ::testing::Test {
 protected:
  MediaReuseStore& reuse() { return db_.reuse(); }
  std::vector<std::string> Loaded() {
    auto assets = reuse().LoadReusableMediaAssets(ctx_, kKey);
    EXPECT_TRUE(assets) << assets.error().message();
    std::vector<std::string> out;
    if (assets) {
      for (const auto& a : *assets) out.push_back(a.Binding.SourcePath + ":" + a.Image.Path);
    }
    return out;
  }

  TempDir dir_;
  ContentDB db_{dir_};
  Context ctx_ = Context::Background();
};

TEST_F(MediaReuseTest, AssetsThatBreakARuleAreRefusedWhole) {
  struct Row {
    std::string name;
    std::function<void(std::vector<api::ReusableMediaAsset>&)> spoil;
    std::string rule;
  };
  const std::vector<Row> rows = {
      {"binding of another generation", [](auto& a) { a[0].Binding.PreparedGeneration = 2; },
       "invalid reusable media asset"},
      {"untrimmed binding path", [](auto& a) { a[0].Binding.SourcePath = " /media/Film.2001.mkv"; },
       "invalid reusable media asset"},
      {"other key", [](auto& a) { a[0].CompatibilityKey = api::MediaCompatibilityKey(std::string(64, 'f')); },
       "invalid reusable media asset"},
      {"thumbnail purpose", [](auto& a) { a[0].Image.Purpose = api::ScreenshotPurpose("thumbnail"); },
       "invalid reusable media asset"},
      {"short digest", [](auto& a) { a[0].ContentSHA256 = "abc"; }, "invalid reusable media asset"},
      {"image digest differs", [](auto& a) { a[0].Image.ContentSHA256 = std::string(64, '0'); },
       "contradictory reusable image digest"},
      {"paths differing by blanks", [](auto& a) { a[1].Image.Path = " /s/1.png "; }, "duplicate reusable media path"},
      {"link digest differs", [](auto& a) { a[0].HostedLinks[0].ContentSHA256 = std::string(64, '1'); },
       "contradictory reusable hosted digest"},
      {"tonemapping differs",
       [](auto& a) {
         a[0].Image.Tonemapping = api::ScreenshotTonemappingTonemapped;
         a[0].HostedLinks[0].Tonemapping = api::ScreenshotTonemappingNotTonemapped;
       },
       "contradictory reusable hosted processing"},
      {"blank host", [](auto& a) { a[0].HostedLinks[0].Host = "  "; }, "invalid reusable hosted link"},
      {"blank account scope", [](auto& a) { a[0].HostedLinks[0].AccountScope = " "; }, "invalid reusable hosted link"},
      {"no address", [](auto& a) { a[0].HostedLinks[0].ImgURL.clear(); }, "invalid reusable hosted link"},
      {"no upload time", [](auto& a) { a[0].HostedLinks[0].UploadedAt = Time(); }, "invalid reusable hosted link"},
  };
  std::vector<api::ReusableMediaAsset> good = {Asset("/s/1.png"), Asset("/s/2.png", "cap-2")};
  good[0].HostedLinks = {Link("imgbox")};
  ASSERT_TRUE(normalizeReusableMediaAssets(Binding(), kKey, good));
  for (const Row& row : rows) {
    std::vector<api::ReusableMediaAsset> spoiled = good;
    row.spoil(spoiled);
    auto normalized = normalizeReusableMediaAssets(Binding(), kKey, spoiled);
    ASSERT_FALSE(normalized) << row.name;
    EXPECT_EQ(normalized.error().message(), row.rule) << row.name;
    auto committed = reuse().CommitReusableMedia(ctx_, Binding(), kKey, spoiled, Commit());
    ASSERT_FALSE(committed) << row.name;
    EXPECT_TRUE(committed.error().SameAs(ErrInvalidInput)) << row.name;
  }
  for (const api::ReusableMediaCommit& bad :
       {api::ReusableMediaCommit{api::WorkflowID(""), api::MediaArtifactSetID("m"), 1},
        api::ReusableMediaCommit{api::WorkflowID("w"), api::MediaArtifactSetID(""), 1},
        api::ReusableMediaCommit{api::WorkflowID("w"), api::MediaArtifactSetID("m"), 0}}) {
    EXPECT_TRUE(reuse().CommitReusableMedia(ctx_, Binding(), kKey, good, bad).error().SameAs(ErrInvalidInput));
    EXPECT_TRUE(reuse().HasReusableMediaCommit(ctx_, bad).error().SameAs(ErrInvalidInput));
  }
  EXPECT_TRUE(reuse()
                  .CommitReusableMedia(ctx_, Binding(), api::MediaCompatibilityKey("zz"), good, Commit())
                  .error()
                  .SameAs(ErrInvalidInput));
  EXPECT_TRUE(reuse().LoadReusableMediaAssets(ctx_, api::MediaCompatibilityKey("")).error().SameAs(ErrInvalidInput));
  EXPECT_EQ(db_.Count("media_reusable_assets") + db_.Count("media_reusable_commits"), 0);
}

TEST_F(MediaReuseTest, ACommitReplacesTheBindingsSetAndIsRecorded) {
  api::ReusableMediaAsset first = Asset(" /s/1.png ");
  first.Image.Processing = api::ScreenshotProcessing{"", "zscale", true, false, "", std::nullopt};
  api::UploadedImageLink link = Link(" IMGBox ");
  link.ContentSHA256 = ToLower(kDigest);
  first.HostedLinks = {link, Link("ptpimg", " tracker:PTP ")};
  ASSERT_TRUE(reuse().CommitReusableMedia(ctx_, Binding(), kKey, {first, Asset("/s/2.png", "cap-2")}, Commit(1)));
  EXPECT_EQ(QueryTexts(db_.raw(), "SELECT DISTINCT content_sha256 FROM media_reusable_hosted_links"),
            std::vector<std::string>{ToLower(kDigest)});
  EXPECT_EQ(QueryTexts(db_.raw(), "SELECT host || '|' || usage_scope FROM media_reusable_hosted_links ORDER BY host"),
            (std::vector<std::string>{"imgbox|global", "ptpimg|tracker:PTP"}));

  auto assets = reuse().LoadReusableMediaAssets(ctx_, kKey);
  ASSERT_TRUE(assets) << assets.error().message();
  ASSERT_EQ(assets->size(), 2u);
  const api::ReusableMediaAsset& got = (*assets)[0];
  EXPECT_EQ(got.Image.Path, "/s/1.png");
  EXPECT_EQ(got.ContentSHA256, ToLower(kDigest));
  EXPECT_EQ(got.Image.ContentSHA256, ToLower(kDigest));
  EXPECT_EQ(got.Binding.CompatibilityKey.str(), "");
  EXPECT_EQ(got.CompatibilityKey, kKey);
  EXPECT_EQ(got.Image.Processing, first.Image.Processing);
  EXPECT_TRUE(got.Selected);
  ASSERT_EQ(got.HostedLinks.size(), 2u);
  EXPECT_EQ(got.HostedLinks[0].Host, "imgbox");
  EXPECT_EQ(got.HostedLinks[0].SourcePath, "");
  EXPECT_TRUE((*assets)[1].HostedLinks.empty());

  // Fewer images in a later commit leave only those; an empty one leaves none and is recorded.
  ASSERT_TRUE(reuse().CommitReusableMedia(ctx_, Binding(), kKey, {Asset("/s/2.png", "cap-2")}, Commit(2)));
  EXPECT_EQ(Loaded(), std::vector<std::string>{std::string(kSource) + ":/s/2.png"});
  EXPECT_EQ(db_.Count("media_reusable_hosted_links"), 0);
  ASSERT_TRUE(reuse().CommitReusableMedia(ctx_, Binding(), kKey, {}, Commit(3)));
  EXPECT_TRUE(Loaded().empty());
  for (uint64_t revision : {1, 2, 3}) EXPECT_TRUE(*reuse().HasReusableMediaCommit(ctx_, Commit(revision)));
  EXPECT_FALSE(*reuse().HasReusableMediaCommit(ctx_, Commit(4)));

  // The same commit again: one row, the later time.
  db_.Exec("UPDATE media_reusable_commits SET committed_at = '2000-01-01T00:00:00Z'");
  ASSERT_TRUE(reuse().CommitReusableMedia(ctx_, Binding(), kKey, {}, Commit(3)));
  EXPECT_EQ(QueryInt(db_.raw(),
                     "SELECT COUNT(*) FROM media_reusable_commits WHERE media_revision = 3 "
                     "AND committed_at > '2001'"),
            1);
  EXPECT_EQ(db_.Count("media_reusable_commits"), 3);
}

TEST_F(MediaReuseTest, TheNewestCommitOfAnImageWinsAndBrokenTimesReadAsZero) {
  const auto other = Binding(1, "fp-1", "/media/Copy.mkv");
  api::ReusableMediaAsset older = Asset("/s/old.png", "cap-1", kDigest, other);
  older.HostedLinks = {Link("imgbox")};
  ASSERT_TRUE(reuse().CommitReusableMedia(ctx_, other, kKey, {older}, Commit(1)));
  ASSERT_TRUE(reuse().CommitReusableMedia(ctx_, Binding(), kKey, {Asset("/s/new.png")}, Commit(2)));
  db_.Exec("UPDATE media_reusable_assets SET captured_at = '2026-01-01T00:00:00Z' WHERE image_path = '/s/old.png'");
  EXPECT_EQ(Loaded(), std::vector<std::string>{std::string(kSource) + ":/s/new.png"});
  db_.Exec(
      "UPDATE media_reusable_assets SET captured_at = '2099-01-01T00:00:00Z' WHERE image_path = '/s/old.png';"
      "UPDATE media_reusable_hosted_links SET uploaded_at = 'whenever'");
  auto assets = reuse().LoadReusableMediaAssets(ctx_, kKey);
  ASSERT_TRUE(assets);
  ASSERT_EQ(assets->size(), 1u);
  EXPECT_EQ((*assets)[0].Image.Path, "/s/old.png");
  ASSERT_EQ((*assets)[0].HostedLinks.size(), 1u);
  EXPECT_TRUE((*assets)[0].HostedLinks[0].UploadedAt.IsZero());
}

TEST_F(MediaReuseTest, TombstonesHideAnImageForEverySourceUntilItsSourceCommitsItAgain) {
  const auto copy = Binding(1, "fp-1", "/media/Copy.mkv");
  ASSERT_TRUE(
      reuse().CommitReusableMedia(ctx_, Binding(), kKey, {Asset("/s/a.png"), Asset("/s/b.png", "cap-b")}, Commit(1)));
  ASSERT_TRUE(reuse().CommitReusableMedia(ctx_, copy, kKey, {Asset("/c/a.png", "cap-1", kDigest, copy)},
                                          {api::WorkflowID("wf-b"), api::MediaArtifactSetID("m"), 1}));
  EXPECT_TRUE(reuse().DeleteReusableMediaAssets(ctx_, Binding(), {}).error().SameAs(ErrInvalidInput));
  ASSERT_TRUE(reuse().DeleteReusableMediaAssets(ctx_, Binding(), {" /s/a.png ", "/s/unknown.png"}));
  // Its copy under the other source shares key, capture and digest: hidden too.
  EXPECT_EQ(Loaded(), std::vector<std::string>{std::string(kSource) + ":/s/b.png"});
  EXPECT_EQ(db_.Count("media_reusable_assets"), 3);
  ASSERT_TRUE(reuse().DeleteReusableMediaAssets(ctx_, Binding(), {"/s/a.png"}));  // again: one tombstone
  EXPECT_EQ(db_.Count("media_reusable_tombstones"), 1);

  // Committed again from its own source it comes back.
  ASSERT_TRUE(
      reuse().CommitReusableMedia(ctx_, Binding(), kKey, {Asset("/s/a.png"), Asset("/s/b.png", "cap-b")}, Commit(2)));
  EXPECT_EQ(Loaded().size(), 2u);
  // A tombstone left by the other source stays when this source commits.
  ASSERT_TRUE(reuse().DeleteReusableMediaAssets(ctx_, copy, {"/c/a.png"}));
  ASSERT_TRUE(
      reuse().CommitReusableMedia(ctx_, Binding(), kKey, {Asset("/s/a.png"), Asset("/s/b.png", "cap-b")}, Commit(3)));
  EXPECT_EQ(Loaded(), std::vector<std::string>{std::string(kSource) + ":/s/b.png"});
  // Source-less tombstones from older databases are lifted by any source's commit.
  db_.Exec("UPDATE media_reusable_tombstones SET source_path = ''");
  ASSERT_TRUE(
      reuse().CommitReusableMedia(ctx_, Binding(), kKey, {Asset("/s/a.png"), Asset("/s/b.png", "cap-b")}, Commit(4)));
  EXPECT_EQ(Loaded().size(), 2u);
}

TEST_F(MediaReuseTest, WritesNeedTheActiveInputsAuthorityForItsSource) {
  // Without a fenced input anyone may write.
  ASSERT_TRUE(reuse().CommitReusableMedia(ctx_, Binding(), kKey, {Asset("/s/a.png")}, Commit(1)));
  db_.Exec("INSERT INTO input_records VALUES ('input_1', '/media/Film.2001.mkv', 'v1', x'00', 't')");
  db_.SetActiveInput(ActiveInputFor("wf-a", 3));

  struct Row {
    std::string name;
    Context ctx;
    api::PreparedMediaBinding binding;
    const Error* want;  // nullptr: allowed
  };
  Context held = WithAuthority(ctx_, 3);
  std::vector<Row> rows = {
      {"no authority", ctx_, Binding(), &api::ErrActiveInputLeaseLost},
      {"another fence", WithAuthority(ctx_, 2), Binding(), &api::ErrActiveInputLeaseLost},
      {"another coordinator", WithAuthority(ctx_, 3, "process_ffffffffffffffffffffffffffffffff"), Binding(),
       &api::ErrActiveInputLeaseLost},
      {"another source", held, Binding(1, "fp-1", "/media/Other.mkv"), &api::ErrActiveInputChanged},
      {"the holder", held, Binding(), nullptr},
  };
  for (Row& row : rows) {
    auto committed = reuse().CommitReusableMedia(row.ctx, row.binding, kKey,
                                                 {Asset("/s/a.png", "cap-1", kDigest, row.binding)}, Commit(7));
    auto deleted = reuse().DeleteReusableMediaAssets(row.ctx, row.binding, {"/s/a.png"});
    if (row.want == nullptr) {
      EXPECT_TRUE(committed) << row.name << ": " << committed.error().message();
      EXPECT_TRUE(deleted) << row.name << ": " << deleted.error().message();
      continue;
    }
    ASSERT_FALSE(committed) << row.name;
    EXPECT_TRUE(committed.error().SameAs(*row.want)) << row.name << ": " << committed.error().message();
    ASSERT_FALSE(deleted) << row.name;
    EXPECT_TRUE(deleted.error().SameAs(*row.want)) << row.name;
    EXPECT_FALSE(*reuse().HasReusableMediaCommit(ctx_, Commit(7))) << row.name;
  }
  // An expired lease is lost too.
  api::ActiveInputRecord expired = ActiveInputFor("wf-a", 3);
  expired.LeaseExpiresAt = Time::Now().Add(-std::chrono::seconds(1));
  db_.SetActiveInput(expired);
  EXPECT_TRUE(
      reuse().CommitReusableMedia(held, Binding(), kKey, {}, Commit(8)).error().SameAs(api::ErrActiveInputLeaseLost));
}

// ---- reusable descriptions ----

api::ReusableDescription Description() {
  api::ReusableDescription d;
  d.CompatibilityFingerprint = api::WorkflowFingerprint(std::string(64, 'a'));
  api::RenderedDescription rendered;
  rendered.GroupKey = "main";
  rendered.TrackerIDs = {api::TrackerID("PTP")};
  rendered.Source = "[b]Film[/b]";
  rendered.Rendered = "<b>Film</b>";
  rendered.ContentFingerprint = api::WorkflowFingerprint(std::string(64, 'b'));
  d.Descriptions = {rendered};
  return d;
}

TEST_F(MediaReuseTest, ReusableDescriptionsReadBackOnlyWhenValid) {
  auto none = reuse().LoadReusableDescription(ctx_, "/media/none.mkv");
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_FALSE(*none);
  EXPECT_TRUE(reuse().LoadReusableDescription(ctx_, "  ").error().SameAs(ErrInvalidInput));

  auto saved = db_.repo().withWriteTx(
      ctx_, "test", [&](Conn& tx) { return saveReusableDescriptionTx(ctx_, tx, " /media/a.mkv ", Description()); });
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(QueryText(db_.raw(), "SELECT typeof(data_json) FROM description_reusable"), "blob");
  auto loaded = reuse().LoadReusableDescription(ctx_, "/media/a.mkv");
  ASSERT_TRUE(loaded) << loaded.error().message();
  ASSERT_TRUE(*loaded);
  EXPECT_EQ(**loaded, Description());

  // A text value (older rows) with undeclared keys reads; one without descriptions does not.
  db_.Exec(R"(INSERT INTO description_reusable VALUES ('/media/b.mkv', '{"compatibilityFingerprint":")" +
           std::string(64, 'a') +
           R"(","descriptions":[{"groupKey":"g","trackerIds":["BTN"],"source":"s","rendered":"r",)"
           R"("contentFingerprint":")" +
           std::string(64, 'c') + R"("}],"future":true}'),
           ('/media/c.mkv', '{"compatibilityFingerprint":"x","descriptions":[]}'),
           ('/media/d.mkv', 'not json'))");
  EXPECT_TRUE(reuse().LoadReusableDescription(ctx_, "/media/b.mkv"));
  EXPECT_EQ(reuse().LoadReusableDescription(ctx_, "/media/c.mkv").error().message(),
            "db reusable description: invalid stored record");
  EXPECT_TRUE(reuse()
                  .LoadReusableDescription(ctx_, "/media/d.mkv")
                  .error()
                  .message()
                  .starts_with("db reusable description: decode: "));
  auto invalid = db_.repo().withWriteTx(ctx_, "test", [&](Conn& tx) {
    return saveReusableDescriptionTx(ctx_, tx, "/media/e.mkv", api::ReusableDescription{});
  });
  EXPECT_TRUE(invalid.error().SameAs(ErrInvalidInput));
}

// ---- metadata evidence ----

TEST_F(MediaReuseTest, MetadataEvidenceIsStoredOnlyWhenItsPayloadFitsItsOutcome) {
  MetadataEvidenceStore& store = db_.evidence();
  auto record = [](std::string outcome, std::string payload) {
    return api::MetadataEvidence{
        "/media/a.mkv", "src-fp", "tmdb", "search:film", api::MetadataEvidenceOutcome(outcome), std::move(payload)};
  };
  struct Row {
    std::string name;
    api::MetadataEvidence evidence;
    bool stored;
  };
  std::string largest = "\"" + std::string(api::kMaxMetadataEvidencePayloadBytes - 2, 'x') + "\"";
  const std::vector<Row> rows = {
      {"empty without payload", record("empty", ""), false},
      {"empty list", record("empty", "[]"), true},
      {"failed without payload", record("failed", ""), true},
      {"failed with a document", record("failed", R"( {"error":"timeout"} )"), true},
      {"success needs JSON", record("success", "{oops"), false},
      {"capital outcome", record("Success", "{}"), false},
      {"unknown outcome", record("partial", "{}"), false},
      {"largest payload", record("success", largest), true},
      {"one byte more", record("success", largest + " "), false},
      {"blank key", api::MetadataEvidence{"/a", "fp", "tmdb", "  ", api::MetadataEvidenceSuccess, "{}"}, false},
  };
  for (const Row& row : rows) {
    auto saved = store.SaveMetadataEvidence(ctx_, row.evidence);
    if (!row.stored) {
      ASSERT_FALSE(saved) << row.name;
      EXPECT_TRUE(saved.error().SameAs(ErrInvalidInput)) << row.name;
      continue;
    }
    ASSERT_TRUE(saved) << row.name << ": " << saved.error().message();
    auto loaded = store.LoadMetadataEvidence(ctx_, " /media/a.mkv", "src-fp ", " tmdb", "search:film");
    ASSERT_TRUE(loaded) << row.name << ": " << loaded.error().message();
    EXPECT_EQ(loaded->Payload, row.evidence.Payload) << row.name;
    EXPECT_EQ(loaded->Outcome, row.evidence.Outcome) << row.name;
  }
  // Keys are trimmed on the way in too.
  ASSERT_TRUE(store.SaveMetadataEvidence(ctx_, {" /b ", " fp ", " imdb ", " tt1 ", api::MetadataEvidenceSuccess, "1"}));
  EXPECT_TRUE(store.LoadMetadataEvidence(ctx_, "/b", "fp", "imdb", "tt1"));
  EXPECT_TRUE(store.LoadMetadataEvidence(ctx_, "/b", "fp", "imdb", "tt2").error().SameAs(ErrNotFound));
  EXPECT_TRUE(store.LoadMetadataEvidence(ctx_, "/b", "", "imdb", "tt1").error().SameAs(ErrInvalidInput));

  db_.Exec("UPDATE metadata_evidence SET outcome = 'partial' WHERE source_path = '/b'");
  EXPECT_EQ(store.LoadMetadataEvidence(ctx_, "/b", "fp", "imdb", "tt1").error().message(),
            "db metadata evidence: invalid stored record");

  Context canceled = ctx_.WithCancel();
  canceled.Cancel();
  auto late = store.SaveMetadataEvidence(canceled, record("success", "{}"));
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().message().starts_with("db metadata evidence: save canceled: ")) << late.error().message();
}

}  // namespace media_reuse_test
}  // namespace strev::db
