// Stage subjects and HDR analysis subjects over hand-built generations.
#include <gtest/gtest.h>

#include "api/hdr_failure.h"
#include "preparedrelease/errors.h"
#include "preparedrelease/reuse.h"
#include "module_fixture.h"

namespace subjects_test {

using namespace strev;
using namespace strev::preparedrelease;
using strev::preparedrelease::testing::NewTestModule;

api::SourceManifestEntry Entry(std::string path, std::string type, std::string disc = "", std::string playlist = "") {
  api::SourceManifestEntry e;
  e.Path = std::move(path);
  e.Type = api::SourceEntryType(std::move(type));
  e.Disc = std::move(disc);
  e.Playlist = std::move(playlist);
  return e;
}

envelope FileSource(std::string source, std::vector<std::string> files, bool folder = true) {
  envelope e;
  auto& g = e.result.Release;
  g.Source.SourcePath = source;
  if (folder) g.Source.Entries.push_back(Entry(source, "directory"));
  for (auto& f : files) g.Source.Entries.push_back(Entry(f, "file"));
  return e;
}

TEST(KeepFolderTest, OnlyOneVideoFileDirectlyInTheGivenFolder) {
  struct Case {
    const char* name;
    envelope e;
    bool want;
  };
  envelope pack = FileSource("/m/Show", {"/m/Show/Show.S01E01.mkv"});
  pack.result.Release.Episode.Pack = true;
  envelope disc = FileSource("/m/Film", {"/m/Film/film.mkv"});
  disc.result.Release.Source.Classification.DiscType = "BDMV";
  const std::vector<Case> cases = {
      {"one video in the folder", FileSource("/m/Film", {"/m/Film/film.mkv"}), true},
      {"a single file given directly", FileSource("/m/film.mkv", {"/m/film.mkv"}, false), false},
      {"one level further down", FileSource("/m/Film", {"/m/Film/sub/film.mkv"}), false},
      {"not a video", FileSource("/m/Film", {"/m/Film/film.avi"}), false},
      {"two files", FileSource("/m/Film", {"/m/Film/a.mkv", "/m/Film/b.mkv"}), false},
      {"a TV pack", pack, false},
      {"a disc", disc, false},
  };
  for (const auto& c : cases) EXPECT_EQ(canKeepSourceFolder(c.e), c.want) << c.name;
}

TEST(SubjectProjectionTest, DiscTypeFileListAndReleaseInfo) {
  envelope e = FileSource("/m/Film", {"/m/Film/film.mkv"});
  auto& g = e.result.Release;
  g.Source.Classification.DiscType = " BDMV ";
  g.Source.Entries.push_back(Entry("/m/Film/BDMV/PLAYLIST/00800.mpls", "playlist", "BDMV", "00800.mpls"));
  EXPECT_EQ(subjectDiscType(g), "BDMV");
  g.Disc.Type = "DVD";
  EXPECT_EQ(subjectDiscType(g), "DVD");
  EXPECT_EQ(subjectFileList(e), (std::vector<std::string>{"/m/Film/film.mkv", "/m/Film/BDMV/PLAYLIST/00800.mpls"}));
  e.resources.fileList = {"/m/Film/x.mkv"};
  EXPECT_EQ(subjectFileList(e), std::vector<std::string>{"/m/Film/x.mkv"});

  g.Identity.Category = api::CanonicalCategoryTV;
  g.Media.Cut = "  ";
  g.Media.Edition = " Extended ";
  g.Naming.AlternateTitle = "Alt";
  auto info = releaseInfo(g);
  EXPECT_EQ(info.Category, "TV");
  EXPECT_EQ(info.Alt, "Alt");
  EXPECT_EQ(info.Edition, std::vector<std::string>{"Extended"});
  EXPECT_TRUE(!info.Cut || info.Cut->empty());
}

// ---- HDR targets ----

preparationstate::DiscResource Disc(std::string id, std::string type, std::vector<std::string> playlists) {
  preparationstate::DiscResource d;
  d.ID = id;
  d.Name = id;
  d.Type = type;
  d.Root = "/m/Film/" + id + "/BDMV";
  for (auto& p : playlists) {
    api::PlaylistInfo info;
    info.ID = p;
    info.File = p;
    d.SelectedPlaylists.push_back(info);
  }
  return d;
}

TEST(HDRTargetTest, PlaylistTargetsOfBlurayDiscs) {
  envelope e;
  e.result.Release.Compatibility.SourceFingerprint = "fp-now";
  e.resources.discs = {Disc("d1", "BDMV", {"800", "MAIN.MPLS"}), Disc("d2", "DVD", {}),
                       Disc("d3", "BDMV", {"00801.mpls", "00802.mpls"})};
  preparationstate::HDRCaptureResource old;
  old.Path = "/cap/old.json";
  old.SourceFingerprint = "fp-old";
  e.resources.discs[2].HDRCaptures["00801.MPLS"] = old;
  preparationstate::HDRCaptureResource failed_native;
  failed_native.SourceFingerprint = "fp-now";
  failed_native.Failure = api::HDRAnalysisFailure{api::HDRAnalysisFailureCode("extraction_failed"), "broken"};
  failed_native.NativePath = "/cap/metadata.json";
  e.resources.discs[2].HDRCaptures["00802.MPLS"] = failed_native;

  auto targets = hdrTargetSubjects(e);
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0].Target.Label, "Disc 1 · 00800.MPLS");
  EXPECT_EQ(targets[0].Target.Playlist, "00800.MPLS");
  EXPECT_EQ(targets[0].Target.ID, api::HDRTargetID("/m/Film/d1/BDMV", "00800.MPLS"));
  EXPECT_EQ(targets[0].Target.ID.size(), 36u);
  EXPECT_EQ(targets[0].Target.SelectionPolicy, "primary_hevc_angle_zero");
  EXPECT_FALSE(targets[0].Target.Supported);
  EXPECT_EQ(targets[0].Target.Reason, "Collect native HDR evidence when selecting the Blu-ray playlists first.");
  EXPECT_EQ(targets[1].Target.Label, "Disc 3 · 00801.MPLS");
  EXPECT_EQ(targets[1].CapturedPath, "") << "a capture of another source fingerprint is ignored";
  EXPECT_TRUE(targets[2].Target.Supported) << "a native capture supports the target despite its failure";
  EXPECT_EQ(targets[2].Target.Reason, "");
  ASSERT_TRUE(targets[2].CapturedFailure.has_value());

  envelope dvd_only;
  dvd_only.resources.discs = {Disc("d1", "DVD", {})};
  dvd_only.result.Release.Source.Entries = {Entry("/m/Film/a.mkv", "file")};
  EXPECT_TRUE(hdrTargetSubjects(dvd_only).empty());
}

TEST(HDRTargetTest, FileTargets) {
  envelope e = FileSource("/m/Film", {"/m/Film/a.mkv", "/m/Film/b.avi", "/m/Film/c.M2TS"});
  auto targets = hdrTargetSubjects(e);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].Target.Label, "Video 1");
  EXPECT_EQ(targets[1].Target.Label, "Video 2");
  EXPECT_EQ(targets[1].Path, "/m/Film/c.M2TS");
  EXPECT_FALSE(targets[0].Target.Supported);
  EXPECT_EQ(targets[0].Target.Reason, "DudivEdod must identify a unique HEVC video track.");
  EXPECT_EQ(targets[0].Target.SelectionPolicy, "unique_hevc");

  e.resources.videoPath = "/M/Film/A.mkv";
  api::HDRSourceEvidence evidence;
  evidence.UniqueHEVC = true;
  e.resources.hdrFileEvidence["/m/film/a.mkv"] = evidence;
  targets = hdrTargetSubjects(e);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_TRUE(targets[0].Target.Supported);
  EXPECT_TRUE(targets[0].Target.Evidence.UniqueHEVC);
}

// A store whose current generation is whatever the test sets.
class CurrentStore final : public Store {
 public:
  std::optional<api::PreparedRelease> current;
  Result<api::ReleaseCorrectionsSnapshot> LoadReleaseCorrections(const Context&, std::string_view) override {
    return api::ReleaseCorrectionsSnapshot{};
  }
  Result<api::ReleaseCorrectionsSnapshot> CompareAndSwapReleaseCorrections(const Context&, std::string_view, uint64_t,
                                                                           const api::StoredReleaseCorrectionsV1&) override {
    return Error::New("test: no writes");
  }
  Result<api::PreparedRelease> LoadPreparedRelease(const Context&, std::string_view) override {
    if (!current) return ErrNotFound;
    return *current;
  }
  Result<api::ReleaseCorrectionsSnapshot> UpdateReleaseCorrections(const Context&, std::string_view,
                                                                   const api::ReleaseCorrectionUpdate&) override {
    return Error::New("test: no writes");
  }
  Result<uint64_t> CommitPreparedReleaseWithCorrections(const Context&, const api::PreparedRelease&,
                                                        std::optional<api::PreparedGeneration>, uint64_t,
                                                        const api::StoredReleaseCorrectionsV1&,
                                                        const CompatibilityFunc&) override {
    return Error::New("test: no writes");
  }
};

class HDRSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<CurrentStore>();
    module_ = NewTestModule(store_);
    envelope e = FileSource("/m/Film", {"/m/Film/a.mkv", "/m/Film/b.mp4"});
    auto& g = e.result.Release;
    g.Generation = 2;
    g.Compatibility.SourceFingerprint = std::string(64, 'f');
    g.Naming.ReleaseName = "Film 2001";
    api::HDRSourceEvidence hevc;
    hevc.UniqueHEVC = true;
    e.resources.sourcePath = "/m/Film";
    e.resources.hdrFileEvidence["/m/film/b.mp4"] = hevc;
    e.resources.hdrFileEligibility["/m/film/b.mp4"] = false;
    e.resources.hdrFileEligibility["/m/film/a.mkv"] = true;
    store_->current = g;
    ASSERT_TRUE(module_->publish(e));
    a_ = api::HDRTargetID("/m/Film/a.mkv", "");
    b_ = api::HDRTargetID("/m/Film/b.mp4", "");
  }
  Result<api::HDRAnalysisSubject> Resolve(std::vector<std::string> ids, std::string profile,
                                          api::PreparedGeneration generation = 2) {
    api::HDRAnalysisInstructions in;
    in.Release = api::ReleaseRef{"/m/Film", generation};
    in.TargetIDs = std::move(ids);
    in.ProfileVersion = std::move(profile);
    return module_->ResolveRetainedHDRAnalysisSubject(ctx_, in, {});
  }
  static std::string Code(const Error& err) {
    const auto* hdr = err.As<api::HDRAnalysisError>();
    return hdr ? hdr->Failure().Code.str() : "(none)";
  }

  std::shared_ptr<CurrentStore> store_;
  std::unique_ptr<Module> module_;
  std::string a_, b_;
  Context ctx_ = Context::Background();
};

TEST_F(HDRSelectionTest, SelectionRules) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::string profile;
    std::string want_code;  // empty: resolves
    std::string want_prefix;
  };
  const std::vector<Case> cases = {
      {"v2 takes an unsupported unique-HEVC target", {"A", "B"}, "hdr-analysis-v2", "", ""},
      {"reverse order", {"B", "A"}, "hdr-analysis-v2", "invalid_selection", "hdr_subject: "},
      {"unknown id", {"hdr_00000000000000000000000000000000"}, "hdr-analysis-v2", "invalid_selection", "hdr_subject: "},
      {"v1 refuses an mp4", {"B"}, "hdr-analysis-v1", "unsupported_input", "legacy HDR eligibility: "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    for (const auto& id : c.ids) ids.push_back(id == "A" ? a_ : id == "B" ? b_ : id);
    auto got = Resolve(ids, c.profile);
    if (c.want_code.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      ASSERT_EQ(got->Targets.size(), 2u) << c.name;
      EXPECT_EQ(got->Title, "Film 2001");
      EXPECT_EQ(got->ManifestFingerprint.size(), 64u);
      continue;
    }
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(Code(got.error()), c.want_code) << c.name << ": " << got.error().message();
    EXPECT_TRUE(got.error().message().starts_with(c.want_prefix)) << c.name << ": " << got.error().message();
  }
}

TEST_F(HDRSelectionTest, AReplacedGenerationIsStaleEvenWhilePublished) {
  store_->current->Generation = 3;
  auto stale = Resolve({a_}, "hdr-analysis-v2");
  ASSERT_FALSE(stale);
  EXPECT_EQ(Code(stale.error()), "stale_source");
  EXPECT_EQ(stale.error().message(), "resolve retained HDR generation: the prepared HDR generation is no longer current");
  EXPECT_NE(stale.error().As<StalePreparationError>(), nullptr);
}

TEST_F(HDRSelectionTest, RetainedTargetsAreMatchedAgainstTheManifestWhenNotPublished) {
  module_->Invalidate("/m/Film");
  api::HDRAnalysisTarget kept;
  kept.ID = a_;
  kept.Supported = true;
  api::HDRAnalysisTarget gone;
  gone.ID = api::HDRTargetID("/m/Film/gone.mkv", "");
  gone.Supported = true;
  api::HDRAnalysisInstructions in;
  in.Release = api::ReleaseRef{"/m/Film", 2};
  in.TargetIDs = {a_};
  auto got = module_->ResolveRetainedHDRAnalysisSubject(ctx_, in, {gone, kept});
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->Targets.size(), 1u);
  EXPECT_EQ(got->Targets[0].Path, "/m/Film/a.mkv");
  in.TargetIDs = {gone.ID};
  auto dropped = module_->ResolveRetainedHDRAnalysisSubject(ctx_, in, {gone, kept});
  ASSERT_FALSE(dropped);
  EXPECT_EQ(Code(dropped.error()), "invalid_selection");
}

TEST(ResolveEnvelopeTest, InvalidReferencesAndUnpublishedGenerations) {
  auto module = NewTestModule(std::make_shared<CurrentStore>());
  for (auto [path, generation] : {std::pair<std::string, uint64_t>{"  ", 1}, {"/m/Film", 0}}) {
    auto got = module->resolveEnvelope(Context::Background(), path, generation);
    ASSERT_FALSE(got);
    const auto* err = got.error().As<IncompatiblePreparationError>();
    ASSERT_NE(err, nullptr) << got.error().message();
    EXPECT_EQ(err->Reason, "invalid release reference");
  }
  auto stale = module->resolveEnvelope(Context::Background(), "/M/Film/", 1);
  ASSERT_FALSE(stale);
  const auto* err = stale.error().As<StalePreparationError>();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->SourcePath, "/m/film");
  EXPECT_EQ(err->Reason, StaleReasonGeneration);
}

}  // namespace subjects_test
