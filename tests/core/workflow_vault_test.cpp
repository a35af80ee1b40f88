// The core's private artifact vault: the durable forms of duplicate evidence and media
// artifacts, their decoding rules (search contract, legacy pending deletions, verified image
// formats) and the vault opened by a run and by recovery over the same database.
#include "core/workflow_vault.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/dupe_evidence_codec.h"
#include "core/media_artifacts_codec.h"
#include "json/value.h"
#include "releaseworkflow/errors.h"
#include "services/db/media_store.h"
#include "services/db/repository.h"
#include "services/db/test_support.h"

namespace strev::core {
namespace workflow_vault_test {

using releaseworkflow::ErrPrivateResourceUnavailable;
using releaseworkflow::PrivateValue;

const api::WorkflowID kWorkflow("wf_vault");

// An assessment whose document is scripted.
class ScriptedAssessment final : public api::DupeAssessmentEvidence {
 public:
  explicit ScriptedAssessment(Result<std::string> document) : document_(std::move(document)) {}
  void Apply(api::DuplicateSubject*) const override {}
  Result<std::string> MarshalBinary() const override { return document_; }

 private:
  Result<std::string> document_;
};

// Reads back what ScriptedAssessment wrote, remembering the documents it was given.
struct ScriptedAssessmentReader {
  std::vector<std::string> seen;
  std::optional<Error> fail;
  dupeAssessmentDecoder Fn() {
    return [this](std::string_view doc) -> Result<std::shared_ptr<const api::DupeAssessmentEvidence>> {
      seen.emplace_back(doc);
      if (fail) return *fail;
      return std::make_shared<ScriptedAssessment>(std::string(doc));
    };
  }
};

std::shared_ptr<workflowDupePrivateEvidence> Evidence(std::optional<bool> skip_remote) {
  auto evidence = std::make_shared<workflowDupePrivateEvidence>();
  evidence->Summary.SourcePath = "/media/Film.2001.mkv";
  evidence->Summary.Notes = {"searched by title"};
  evidence->Assessment = std::make_shared<ScriptedAssessment>(std::string(R"({"trackers":[{"id":"AAA","n":12}]})"));
  evidence->SkipRemote = skip_remote;
  return evidence;
}

std::string Encoded(const releaseworkflow::DurablePrivateResource& value) {
  auto encoded = value.MarshalPrivateResource();
  EXPECT_TRUE(encoded) << encoded.error().message();
  return encoded ? encoded->bytes : std::string();
}

json::Value Parsed(std::string_view text) {
  auto v = json::Parse(text);
  EXPECT_TRUE(v) << v.error().message();
  return v ? *v : json::Value();
}

TEST(DupeEvidenceCodecTest, RoundTripsSummaryAssessmentAndTheSkipFlag) {
  const std::optional<bool> flags[] = {std::nullopt, false, true};
  for (const auto& flag : flags) {
    SCOPED_TRACE(flag ? (*flag ? "true" : "false") : "absent");
    const std::string bytes = Encoded(*Evidence(flag));
    const json::Value doc = Parsed(bytes);
    EXPECT_EQ(doc.Find("searchContract")->as_string(), "duplicate-search/work-scope/v4");
    ASSERT_NE(doc.Find("assessment"), nullptr);
    EXPECT_TRUE(doc.Find("assessment")->is_object());  // embedded as JSON, not as a string
    EXPECT_EQ(doc.Find("summary")->Find("SourcePath")->as_string(), "/media/Film.2001.mkv");
    EXPECT_EQ(doc.Find("skipRemote") != nullptr, flag.has_value());

    ScriptedAssessmentReader reader;
    auto decoded = decodeWorkflowDupePrivateEvidence(bytes, reader.Fn());
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ((*decoded)->SkipRemote, flag);
    EXPECT_EQ((*decoded)->Summary, Evidence(flag)->Summary);
    ASSERT_EQ(reader.seen.size(), 1u);
    EXPECT_EQ(Parsed(reader.seen[0]), Parsed(R"({"trackers":[{"id":"AAA","n":12}]})"));
  }
}

TEST(DupeEvidenceCodecTest, DecodingRefusesWhatItCannotTrust) {
  const std::string assessment = R"("assessment":{"trackers":[]})";
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<Error> reader_fails;
    std::string want;  // the whole message
    bool unavailable_itself;
  };
  const Case cases[] = {
      {"another search contract", R"({"searchContract":"duplicate-search/work-scope/v3",)" + assessment + "}",
       std::nullopt, "release workflow private resource unavailable", true},
      {"no search contract", "{" + assessment + "}", std::nullopt, "release workflow private resource unavailable",
       true},
      {"not JSON", "{", std::nullopt, "decode workflow duplicate evidence: unexpected end of JSON input", false},
      {"assessment refused", R"({"searchContract":"duplicate-search/work-scope/v4",)" + assessment + "}",
       Errorf("duplicate tracker identity AAA"), "decode workflow duplicate assessment: duplicate tracker identity AAA",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAssessmentReader reader;
    reader.fail = c.reader_fails;
    auto decoded = decodeWorkflowDupePrivateEvidence(c.bytes, reader.Fn());
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), c.want);
    EXPECT_EQ(decoded.error().SameAs(ErrPrivateResourceUnavailable), c.unavailable_itself);
  }
}

TEST(DupeEvidenceCodecTest, MarshalNeedsAUsableAssessment) {
  struct Case {
    const char* name;
    std::shared_ptr<const api::DupeAssessmentEvidence> assessment;
    std::string want_prefix;
  };
  const Case cases[] = {
      {"no assessment", nullptr, "marshal workflow duplicate assessment: evidence is unavailable"},
      {"assessment fails", std::make_shared<ScriptedAssessment>(Result<std::string>(Errorf("verdicts unsettled"))),
       "marshal workflow duplicate assessment: verdicts unsettled"},
      {"assessment is no JSON", std::make_shared<ScriptedAssessment>(std::string("verdicts: 3")),
       "marshal workflow duplicate evidence: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    workflowDupePrivateEvidence evidence;
    evidence.Assessment = c.assessment;
    auto encoded = evidence.MarshalPrivateResource();
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().message().substr(0, c.want_prefix.size()), c.want_prefix);
  }
}

// ---- media artifacts ----

// A small PNG image.
std::string TinyPNG() {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = 2;
  img.height = 2;
  img.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(2 * 2 * 3, 0x80);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&img, out.data(), &size, 0, pixels.data(), 0, nullptr);
  return out;
}

api::ScreenshotImage Image(std::string path, std::string format, int64_t index = 1) {
  api::ScreenshotImage image;
  image.Path = std::move(path);
  image.Format = std::move(format);
  image.Index = index;
  image.Purpose = api::ScreenshotPurposeFinal;
  return image;
}

api::PreparedMediaBinding Binding(std::string source, api::PreparedGeneration generation, std::string key = "") {
  return api::PreparedMediaBinding{std::move(source), "fp-" + std::to_string(generation), generation,
                                   api::MediaCompatibilityKey(std::move(key))};
}

class FakeDVDMenus final : public api::DVDMenuService {
 public:
  Result<api::DVDMenuEngineInfo> Capability(Context&) override { return Errorf("unused"); }
  Result<api::DVDMenuCaptureResult> Capture(Context&, const api::DVDMenuSubject&, int64_t) override {
    return Errorf("unused");
  }
  Result<void> Delete(Context&, const api::DVDMenuSubject&, std::string_view) override { return Errorf("unused"); }
};

struct MediaFixture {
  MediaFixture() {
    media->logger = logger;
    builder.media = media;
    builder.dvd_menus = menus;
  }
  std::shared_ptr<db::testing::RecordingLogger> logger = std::make_shared<db::testing::RecordingLogger>();
  std::shared_ptr<mediaModule> media = std::make_shared<mediaModule>();
  std::shared_ptr<FakeDVDMenus> menus = std::make_shared<FakeDVDMenus>();
  workflowMediaBuilder builder;
};

TEST(MediaArtifactsCodecTest, RoundTripsTheStoredPartAndTakesTheRestFromTheBuilder) {
  workflowMediaPrivateArtifacts artifacts;
  artifacts.Screenshots = {Image("/tmp/s1.png", "png", 1), Image("/tmp/s2.png", "png", 2)};
  api::DVDMenuCaptureImage capture;
  capture.ScreenshotImage = Image("/tmp/menu1.png", "png");
  capture.Discovery = api::DVDMenuDiscoveryReachable;
  artifacts.DVDMenus = {capture};
  artifacts.DVDMenuImages[api::PublicResourceID("menu_1")] = capture;
  artifacts.ArtifactImages[api::PublicResourceID("art_1")] = Image("/tmp/s1.png", "png", 1);
  api::UploadedImageLink link;
  link.Host = "imgbox";
  link.ImgURL = "https://images.example/1.png";
  artifacts.HostedImages[api::PublicResourceID("host_1")] = link;
  artifacts.HostedSources[api::PublicResourceID("host_1")] = api::PublicResourceID("art_1");
  artifacts.ScreenshotSubject.SourcePath = "/media/Film.2001.mkv";
  artifacts.ScreenshotSubject.MediaBinding = Binding("/media/Film.2001.mkv", 3, std::string(64, 'a'));
  artifacts.DVDMenuSubject.SourcePath = "/media/Film.2001.mkv";
  artifacts.Commit = std::make_shared<workflowMediaCommitState>();
  artifacts.Commit->pending = {
      {api::MediaArtifactScreenshot, "/tmp/old.png", Binding("/media/Film.2001.mkv", 2, std::string(64, 'b')), ""},
      {api::MediaArtifactHostedImage, "/tmp/old.png", Binding("/media/Film.2001.mkv", 2), "imgbox"},
  };

  const std::string bytes = Encoded(artifacts);
  const json::Value doc = Parsed(bytes);
  for (const char* key : {"screenshots", "dvdMenus", "artifactImages", "hostedImages", "hostedSources",
                          "screenshotSubject", "dvdMenuSubject", "pendingDeletes"}) {
    EXPECT_NE(doc.Find(key), nullptr) << key;
  }
  EXPECT_EQ(doc.Find("dvdMenuImages"), nullptr);
  const json::Value& first = doc.Find("pendingDeletes")->as_array()[0];
  EXPECT_EQ(first.Find("host"), nullptr);  // empty members are left out
  EXPECT_EQ(first.Find("preparedGeneration")->number_literal(), "2");

  MediaFixture f;
  f.media->hosted_images = std::make_shared<db::MediaStore>(nullptr);
  auto decoded = decodeWorkflowMediaPrivateArtifacts(bytes, f.builder);
  ASSERT_TRUE(decoded) << decoded.error().message();
  const auto& got = **decoded;
  EXPECT_EQ(got.Screenshots, artifacts.Screenshots);
  EXPECT_EQ(got.DVDMenus, artifacts.DVDMenus);
  EXPECT_EQ(got.ArtifactImages, artifacts.ArtifactImages);
  EXPECT_EQ(got.HostedImages, artifacts.HostedImages);
  EXPECT_EQ(got.HostedSources, artifacts.HostedSources);
  EXPECT_EQ(got.ScreenshotSubject, artifacts.ScreenshotSubject);
  EXPECT_EQ(got.DVDMenuSubject, artifacts.DVDMenuSubject);
  EXPECT_TRUE(got.DVDMenuImages.empty());
  EXPECT_TRUE(got.LegacyImageFormats.empty());
  EXPECT_EQ(got.DVDMenuCapturer, f.menus);
  EXPECT_EQ(got.HostedImageRepository, f.media->hosted_images);
  // The compatibility key of a pending deletion's binding is not stored.
  auto want_pending = artifacts.pendingDeletes();
  want_pending[0].Binding.CompatibilityKey = api::MediaCompatibilityKey("");
  EXPECT_EQ(got.pendingDeletes(), want_pending);

  // Nothing to store but the subjects.
  workflowMediaPrivateArtifacts empty;
  const json::Value bare = Parsed(Encoded(empty));
  ASSERT_TRUE(bare.is_object());
  EXPECT_EQ(bare.as_object().size(), 2u);
  auto none = decodeWorkflowMediaPrivateArtifacts(Encoded(empty), f.builder);
  ASSERT_TRUE(none);
  EXPECT_EQ((*none)->Commit, nullptr);
}

TEST(MediaArtifactsCodecTest, APendingDeletionWithoutKindOrPathRefusesTheRecord) {
  const char* entries[] = {
      R"({"kind":"screenshot"})",
      R"({"path":"/tmp/a.png"})",
      R"({"kind":"","path":"/tmp/a.png"})",
  };
  MediaFixture f;
  for (const char* entry : entries) {
    SCOPED_TRACE(entry);
    const std::string bytes =
        std::string(R"({"screenshotSubject":{},"dvdMenuSubject":{},"pendingDeletes":[)") +
        R"({"kind":"screenshot","path":"/tmp/ok.png","sourcePath":"/m",)" +
        R"("preparedMediaFingerprint":"f","preparedGeneration":1},)" +
        entry + "]}";
    auto decoded = decodeWorkflowMediaPrivateArtifacts(bytes, f.builder);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), "workflow private media contains invalid pending deletion");
  }
  auto broken = decodeWorkflowMediaPrivateArtifacts("[]", f.builder);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message().rfind("decode workflow media artifacts: ", 0), 0u);
}

TEST(MediaArtifactsCodecTest, LegacyHostedImageDeletionsTakeASubjectBindingOrAreDropped) {
  const auto shot = Binding("/media/Shot", 4, std::string(64, 'c'));
  const auto menu = Binding("/media/Menu", 5, std::string(64, 'd'));
  const auto own = Binding("/media/Own", 6);
  struct Case {
    const char* name;
    std::string kind;
    api::PreparedMediaBinding stored;
    api::PreparedMediaBinding screenshot_subject;
    api::PreparedMediaBinding menu_subject;
    std::optional<api::PreparedMediaBinding> want;  // absent: dropped
  };
  const Case cases[] = {
      {"screenshot subject first", "hosted_image", {}, shot, menu, shot},
      {"menu subject when the screenshot subject has none", "hosted_image", {}, {}, menu, menu},
      {"partial binding counts as none", "hosted_image", {"/media/Own", "", 6, {}}, {}, menu, menu},
      {"no binding anywhere", "hosted_image", {}, {}, {}, std::nullopt},
      {"own binding kept", "hosted_image", own, shot, menu, own},
      {"other kinds keep what they stored", "screenshot", {}, shot, menu, api::PreparedMediaBinding{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    workflowMediaPrivateArtifacts artifacts;
    artifacts.ScreenshotSubject.MediaBinding = c.screenshot_subject;
    artifacts.DVDMenuSubject.MediaBinding = c.menu_subject;
    artifacts.Commit = std::make_shared<workflowMediaCommitState>();
    artifacts.Commit->pending = {{api::MediaArtifactKind(c.kind), "/tmp/hosted.png", c.stored, "imgbox"}};
    MediaFixture f;
    auto decoded = decodeWorkflowMediaPrivateArtifacts(Encoded(artifacts), f.builder);
    ASSERT_TRUE(decoded) << decoded.error().message();
    const auto pending = (*decoded)->pendingDeletes();
    if (!c.want) {
      EXPECT_TRUE(pending.empty());
      EXPECT_EQ((*decoded)->Commit, nullptr);
      EXPECT_EQ(
          f.logger->Lines(),
          (std::vector<db::testing::LogLine>{
              {api::LogLevel::kWarn,
               "core: skipped legacy pending media deletion kind=hosted_image reason=missing_prepared_binding"}}));
      continue;
    }
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].Binding, *c.want);
    EXPECT_EQ(pending[0].Host, "imgbox");
    EXPECT_TRUE(f.logger->Lines().empty());
  }

  // Without a logger the entry is still dropped.
  workflowMediaPrivateArtifacts artifacts;
  artifacts.Commit = std::make_shared<workflowMediaCommitState>();
  artifacts.Commit->pending = {{api::MediaArtifactHostedImage, "/tmp/hosted.png", {}, ""}};
  auto decoded = decodeWorkflowMediaPrivateArtifacts(Encoded(artifacts), workflowMediaBuilder{});
  ASSERT_TRUE(decoded);
  EXPECT_TRUE((*decoded)->pendingDeletes().empty());
}

// ---- the vault ----

class WorkflowVaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path_ = dir_.File("strev.db");
    png_ = Write("shot.png", TinyPNG());
    text_ = Write("notes.jpg", "not an image at all");
    gone_ = Write("gone.png", TinyPNG());
  }
  std::string Write(std::string_view name, const std::string& bytes) {
    const std::string path = dir_.File(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::shared_ptr<releaseworkflow::PrivateArtifactVault> Open(
      dupeAssessmentDecoder decode = unavailableDupeAssessment) {
    auto vault = newWorkflowPrivateArtifactVault(db_path_, f_.builder, std::move(decode));
    EXPECT_TRUE(vault) << vault.error().message();
    return vault ? *vault : nullptr;
  }
  std::shared_ptr<workflowMediaPrivateArtifacts> StoredImages() {
    auto artifacts = std::make_shared<workflowMediaPrivateArtifacts>();
    artifacts->Screenshots = {Image(png_, "png", 1), Image(png_, "jpeg", 2), Image(gone_, "png", 3),
                              Image(text_, "jpeg", 4)};
    api::DVDMenuCaptureImage capture;
    capture.ScreenshotImage = Image(png_, "webp");
    artifacts->DVDMenus = {capture};
    artifacts->ArtifactImages[api::PublicResourceID("art_1")] = Image(gone_, "png", 3);
    return artifacts;
  }

  db::testing::TempDir dir_;
  std::string db_path_, png_, text_, gone_;
  MediaFixture f_;
  Time now_ = Time::Now();
};

TEST_F(WorkflowVaultTest, RegistersTheCoreCodecsInOrder) {
  auto codecs = workflowPrivateResourceCodecs(f_.builder, unavailableDupeAssessment);
  ASSERT_EQ(codecs.size(), 2u);
  EXPECT_EQ(codecs[0].Kind, "strev/workflow-dupe-evidence/v1");
  EXPECT_EQ(codecs[1].Kind, "strev/workflow-media-artifacts/v1");
  for (const auto& c : codecs) EXPECT_FALSE(c.NoExpiry) << c.Kind;

  // Expired evidence is decoded for release as nothing at all.
  auto released = codecs[0].DecodeForRelease(Encoded(*Evidence(true)));
  ASSERT_TRUE(released);
  EXPECT_EQ(*released, nullptr);
}

TEST_F(WorkflowVaultTest, MediaDecodeVerifiesImageFormatsAndReleaseDecodingKeepsThem) {
  auto writer = Open();
  ASSERT_TRUE(writer->Put("cli", kWorkflow, "media:set_1", StoredImages(), now_.Add(std::chrono::hours(1))));
  std::filesystem::remove(gone_);

  auto read = Open()->Get("cli", kWorkflow, "media:set_1", now_);
  ASSERT_TRUE(read) << read.error().message();
  auto* got = dynamic_cast<workflowMediaPrivateArtifacts*>(read->get());
  ASSERT_NE(got, nullptr);
  std::vector<std::string> formats;
  for (const auto& s : got->Screenshots) formats.push_back(s.Format);
  EXPECT_EQ(formats, (std::vector<std::string>{"png", "png", "", ""}));
  EXPECT_EQ(got->DVDMenus[0].ScreenshotImage.Format, "png");
  EXPECT_EQ(got->ArtifactImages.at(api::PublicResourceID("art_1")).Format, "");
  EXPECT_EQ(got->LegacyImageFormats, (std::map<std::string, workflowLegacyImageFormat>{
                                         {png_, {"png", true}},
                                         {gone_, {"png", false}},
                                         {text_, {"jpeg", false}},
                                     }));
  EXPECT_EQ(got->DVDMenuCapturer, f_.menus);

  auto codecs = workflowPrivateResourceCodecs(f_.builder, unavailableDupeAssessment);
  auto released = codecs[1].DecodeForRelease(Encoded(*StoredImages()));
  ASSERT_TRUE(released);
  auto* kept = dynamic_cast<workflowMediaPrivateArtifacts*>(released->get());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Screenshots, StoredImages()->Screenshots);
  EXPECT_TRUE(kept->LegacyImageFormats.empty());
}

TEST_F(WorkflowVaultTest, DuplicateEvidenceReadsBackOnlyThroughAnAssessmentDecoder) {
  ASSERT_TRUE(Open()->Put("cli", kWorkflow, "dupes", Evidence(false), now_.Add(std::chrono::hours(1))));

  // The application has no assessment decoder yet: stored evidence counts as absent.
  auto absent = Open()->Get("cli", kWorkflow, "dupes", now_);
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().Is(ErrPrivateResourceUnavailable));

  ScriptedAssessmentReader reader;
  auto read = Open(reader.Fn())->Get("cli", kWorkflow, "dupes", now_);
  ASSERT_TRUE(read) << read.error().message();
  auto* got = dynamic_cast<workflowDupePrivateEvidence*>(read->get());
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->SkipRemote, std::optional<bool>(false));
  EXPECT_NE(got->Assessment, nullptr);

  // Expired evidence leaves the disk without anything to release.
  ASSERT_TRUE(Open()->Put("cli", kWorkflow, "old-dupes", Evidence(true), now_.Add(-std::chrono::hours(1))));
  ASSERT_TRUE(Open()->CleanupExpired(now_));
  EXPECT_FALSE(Open(reader.Fn())->Get("cli", kWorkflow, "old-dupes", now_));
}

TEST_F(WorkflowVaultTest, RecoveryOpensTheSameVaultFromTheRepository) {
  Context ctx = Context::Background();
  auto repo = db::OpenContext(ctx, db_path_);
  ASSERT_TRUE(repo) << repo.error().message();
  ASSERT_TRUE((*repo)->MigrateContext(ctx));

  auto run = newWorkflowPrivateArtifactVault((*repo)->DBPath(), f_.builder);
  ASSERT_TRUE(run) << run.error().message();
  ASSERT_TRUE((*run)->Put("cli", kWorkflow, "media:set_1", StoredImages(), now_.Add(std::chrono::hours(1))));

  auto recovery = NewRecoveryPrivateArtifactVault(repo->get());
  ASSERT_TRUE(recovery) << recovery.error().message();
  EXPECT_EQ((*recovery)->root(), (*run)->root());
  auto read = (*recovery)->Get("cli", kWorkflow, "media:set_1", now_);
  ASSERT_TRUE(read) << read.error().message();
  auto* got = dynamic_cast<workflowMediaPrivateArtifacts*>(read->get());
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->Screenshots.size(), 4u);
  EXPECT_EQ(got->DVDMenuCapturer, nullptr);  // recovery has no services
  EXPECT_EQ(got->Screenshotter, nullptr);
  EXPECT_NE(got->HostedImageRepository, nullptr);
  EXPECT_NE(got->MediaReuseRepository, nullptr);
}

TEST_F(WorkflowVaultTest, ARootThatCannotBeMadeFailsTheOpen) {
  const std::string blocker = Write("occupied", "a file where the vault directory would go");
  auto vault = newWorkflowPrivateArtifactVault(blocker + "/strev.db", f_.builder);
  ASSERT_FALSE(vault);
  EXPECT_EQ(vault.error().message().rfind("open workflow private artifact vault: ", 0), 0u) << vault.error().message();
}

}  // namespace workflow_vault_test
}  // namespace strev::core
