#include <gtest/gtest.h>

#include "fixtures.h"
#include "media_fake.h"
#include "imagehosting/host/host.h"
#include "pathing/layout.h"
#include "services/screenshots/internal.h"
#include "services/screenshots/service.h"
#include "trackers/asset_provenance.h"
#include "trackers/provenance_fixtures.h"

namespace tracker_reuse_test {

using namespace strev;
using namespace strev::screenshots;
using namespace screenshots_fixtures;
using provenance_fixtures::TestRegistry;

const std::string kShot = "https://i.example/shot.png";
const std::string kCmp = "https://i.example/cmp.png";
const std::string kOther = "https://i.example/other.png";

api::TrackerMetadata Record(std::string tracker, std::vector<std::string> urls, std::string description = "") {
  api::TrackerMetadata r;
  r.SourcePath = "/m/Film.mkv";
  r.Tracker = std::move(tracker);
  r.TrackerID = "1";
  r.Description = std::move(description);
  r.ImageURLs = std::move(urls);
  return r;
}

// Writes a PNG of that size where the downloader stores the URL's image for that position.
std::string Download(const TempDir& dir, const std::string& tracker_dir, const std::string& url, int64_t position,
                     int w, int h) {
  return dir.Write(tracker_dir + "/" + buildTrackerImageFilename(url, position), SolidPNG(w, h, 40, 80, 120, 255));
}

std::vector<std::string> Paths(const auto& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.Path);
  return out;
}

TEST(TrackerImageLinks, OneLinkPerReusableURLWithAUsableFile) {
  TempDir dir;
  auto reg = TestRegistry();
  const std::string root = dir.path().string();
  const std::string proxied = "https://wsrv.nl/?url=" + kOther;
  std::string shot = Download(dir, "hdb", kShot, 0, 1920, 1080);
  Download(dir, "hdb", kCmp, 1, 1920, 1080);
  std::string other = Download(dir, "hdb", kOther, 2, 1920, 800);
  // HDB needs no provenance: its comparison image is held back, the others link.
  auto hdb = Record(" hdb ", {kShot, kCmp, proxied, "https://wsrv.nl/?w=3", " "},
                    "[comparison=Source, Encode]" + kCmp + "[/comparison]");
  hdb.ImagePreviews = {{kShot, "https://i.example/shot.th.png"}};
  auto blank = Record("  ", {kShot});
  auto links = buildTrackerImageLinks({blank, hdb}, root, reg.get(), 1080, false);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].Tracker, "hdb");
  EXPECT_EQ(links[0].URL, kShot);
  EXPECT_EQ(links[0].PreviewURL, "https://i.example/shot.th.png");
  EXPECT_EQ(links[0].Path, shot);
  EXPECT_EQ(links[0].Host, imagehost::ExtractHost(kShot));
  EXPECT_TRUE(links[0].ContentSHA256.empty());
  // A proxied URL links its direct source, found under the source's file names.
  EXPECT_EQ(links[1].URL, kOther);
  EXPECT_EQ(links[1].Path, other);
  EXPECT_TRUE(links[1].PreviewURL.empty());

  EXPECT_TRUE(buildTrackerImageLinks({hdb}, "  ", reg.get(), 1080, false).empty());
  EXPECT_TRUE(buildTrackerImageLinks({}, root, reg.get(), 1080, false).empty());
}

TEST(TrackerImageLinks, CandidatesResolutionAndCopiesAtOtherPositions) {
  struct Case {
    std::string name;
    int w, h;
    int64_t expected;
    bool tolerant;
    bool linked;
  };
  const Case cases[] = {
      {"fits", 1920, 1080, 1080, false, true},
      {"letterboxed", 1920, 800, 1080, false, true},
      {"taller than expected", 1920, 1200, 1080, false, false},
      {"smaller", 1280, 720, 1080, false, false},
      {"DVD tolerance", 720, 576, 480, true, true},
      {"no expected height", 3, 2, 0, false, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Download(dir, "hdb", kShot, 0, c.w, c.h);
    auto links = buildTrackerImageLinks({Record("HDB", {kShot})}, dir.path().string(), nullptr, c.expected, c.tolerant);
    EXPECT_EQ(links.size(), c.linked ? 1u : 0u) << c.name;
  }

  // The same URL at positions 0 and 2 with only position 0 downloaded: both use that file.
  // A wrongly sized first candidate gives way to a usable later one.
  TempDir dir;
  std::string at0 = Download(dir, "hdb", kShot, 0, 1920, 1080);
  std::string legacy2 = dir.Write("hdb/" + legacyTrackerImageFilename(kOther, 1), SolidPNG(1920, 1080, 1, 2, 3, 255));
  Download(dir, "hdb", kOther, 1, 640, 360);
  auto links = buildTrackerImageLinks({Record("HDB", {kShot, kOther, kShot})}, dir.path().string(), nullptr, 1080,
                                      false);
  EXPECT_EQ(Paths(links), (std::vector<std::string>{at0, legacy2, at0}));
}

TEST(TrackerImageLinks, ReusableLinksWithheldUntilProvenanceIsStored) {
  Context ctx = Context::Background();
  TempDir tmp;
  FakeTrackerRepo repo;
  const std::string root = (tmp.path() / "tmp").string();
  const std::string source = (tmp.path() / "Film.mkv").string();
  api::ReleaseInfo release;
  release.Resolution = "1080p";
  auto blu = Record("BLU", {kShot, kCmp}, "[comparison=A,B]" + kCmp + "[/comparison]");
  blu.SourcePath = source;
  repo.records = {blu};
  Service svc(config::Config{}, nullptr, root, nullptr, nullptr, &repo, TestRegistry());
  std::string dir = layout::ReleaseTempDirFor(ctx, root, source, layout::ReleaseNameParts(release))->Dir;
  std::string shot = (fs::path(dir) / "blu" / buildTrackerImageFilename(kShot, 0)).string();
  std::string cmp = (fs::path(dir) / "blu" / buildTrackerImageFilename(kCmp, 1)).string();
  fs::create_directories(fs::path(shot).parent_path());
  for (const auto& p : {shot, cmp}) std::ofstream(p, std::ios::binary) << SolidPNG(1920, 1080, 5, 5, 5, 255);

  auto none = svc.ReusableTrackerImageLinks(ctx, source, "", release);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty()) << "BLU images without a provenance record";

  repo.timestamps.push_back({strev::trackers::TrackerAssetProvenanceKey(blu), Time::Now()});
  auto proved = svc.ReusableTrackerImageLinks(ctx, source, "", release);
  ASSERT_TRUE(proved);
  // Proved records of protected trackers keep their comparison images too.
  EXPECT_EQ(Paths(*proved), (std::vector<std::string>{shot, cmp}));

  // A release directory that cannot be claimed is the one error.
  TempDir other;
  std::string file_root = other.Write("root-is-a-file", "x");
  Service broken(config::Config{}, nullptr, file_root, nullptr, nullptr, &repo, TestRegistry());
  auto failed = broken.ReusableTrackerImageLinks(ctx, source, "", release);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("screenshots: reusable tracker images: ")) << failed.error().message();
}

api::ScreenshotImage Image(std::string path, int w, int h) {
  api::ScreenshotImage img;
  img.Path = std::move(path);
  img.Width = w;
  img.Height = h;
  return img;
}

TEST(TrackerImageFilters, UnlinkedProtectedAndMerged) {
  TempDir dir;
  auto reg = TestRegistry();
  const std::string root = dir.path().string();
  std::string blu_linked = Download(dir, "blu", kShot, 0, 1920, 1080);
  std::string blu_stray = dir.Write("blu/stray.png", SolidPNG(1920, 1080, 1, 1, 1, 255));
  std::string hdb_free = dir.Write("hdb/free.png", SolidPNG(1920, 1080, 1, 1, 1, 255));
  std::string hdb_small = dir.Write("hdb/small.png", SolidPNG(1280, 720, 1, 1, 1, 255));
  std::string own = dir.Write("Film-00-ss_00001000.png", SolidPNG(1280, 720, 1, 1, 1, 255));
  std::vector<api::TrackerMetadata> records = {Record("BLU", {kShot}), Record("HDB", {})};
  api::ScreenshotLinkedImage link;
  link.Path = blu_linked;
  std::vector<api::ScreenshotLinkedImage> links = {link, api::ScreenshotLinkedImage{}};

  EXPECT_TRUE(isTrackerArtifactPath(blu_stray, root, " Blu "));
  EXPECT_FALSE(isTrackerArtifactPath(own, root, "BLU"));
  EXPECT_FALSE(isTrackerArtifactPath((fs::path(root) / "blu" / "deeper" / "x.png").string(), root, "BLU"));
  EXPECT_TRUE(isProtectedTrackerArtifactPath(blu_stray, records, reg.get(), root));
  EXPECT_FALSE(isProtectedTrackerArtifactPath(hdb_free, records, reg.get(), root));
  EXPECT_FALSE(isProtectedTrackerArtifactPath(blu_stray, records, nullptr, root));

  // Tracker images offered besides the links: sized right, unlinked, not protected.
  std::vector<api::ScreenshotImage> listed = {Image(blu_linked, 1920, 1080), Image(blu_stray, 1920, 1080),
                                              Image(hdb_free, 1920, 1080), Image(hdb_small, 1280, 720)};
  EXPECT_EQ(Paths(filterUnlinkedTrackerScreens(listed, links, records, reg.get(), root, 1080, false)),
            std::vector<std::string>{hdb_free});

  // Final selections: wrongly sized tracker images and unlinked protected artifacts go; the
  // release's own images stay whatever their size.
  std::vector<api::ScreenshotImage> finals = {Image(own, 1280, 720), Image(blu_stray, 1920, 1080),
                                              Image(blu_linked, 1920, 1080), Image(hdb_small, 1280, 720),
                                              Image(hdb_free, 1920, 1080)};
  auto kept = filterProtectedTrackerFinalSelections(finals, links, records, reg.get(), root, 1080, false);
  EXPECT_EQ(Paths(kept), (std::vector<std::string>{own, blu_linked, hdb_free}));

  // Merging appends linked files not yet present, existing ones only, and renumbers.
  api::ScreenshotLinkedImage missing;
  missing.Path = (fs::path(root) / "blu" / "gone.png").string();
  api::ScreenshotLinkedImage fresh;
  fresh.Path = blu_stray;
  auto merged = mergeTrackerImagesIntoFinalSelections(kept, {link, missing, fresh, fresh});
  EXPECT_EQ(Paths(merged), (std::vector<std::string>{own, blu_linked, hdb_free, blu_stray}));
  for (size_t i = 0; i < merged.size(); ++i) EXPECT_EQ(merged[i].Index, static_cast<int64_t>(i));
  EXPECT_EQ(merged[3].Width, 1920);
  EXPECT_TRUE(merged[3].Purpose.str().empty());
  auto renumbered = mergeTrackerImagesIntoFinalSelections({Image(own, 1, 1), Image(hdb_free, 1, 1)}, {});
  EXPECT_EQ(renumbered[1].Index, 1);
}

TEST(TrackerImageFilters, PlanOffersTrackerImages) {
  Context ctx = Context::Background();
  TempDir tmp;
  FakeMediaRepo media;
  FakeTrackerRepo trackers;
  const std::string root = (tmp.path() / "tmp").string();
  api::ScreenshotSubject s;
  s.SourcePath = SDRClip();
  s.MediaBinding = api::PreparedMediaBinding{s.SourcePath, "fp", 1, {}};
  s.Release.Resolution = "1080p";
  std::string dir = layout::ReleaseTempDirFor(ctx, root, s.SourcePath, layout::ReleaseNameParts(s.Release))->Dir;
  auto write = [&](const std::string& rel, int w, int h) {
    std::string p = (fs::path(dir) / rel).string();
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << SolidPNG(w, h, 9, 9, 9, 255);
    return p;
  };
  auto blu = Record("BLU", {kShot});
  blu.SourcePath = s.SourcePath;
  auto hdb = Record("HDB", {kOther, kCmp}, "[comparison=A,B]" + kCmp + "[/comparison]");
  hdb.SourcePath = s.SourcePath;
  trackers.records = {blu, hdb};
  trackers.timestamps.push_back({strev::trackers::TrackerAssetProvenanceKey(blu), Time::Now()});
  std::string blu_shot = write("blu/" + buildTrackerImageFilename(kShot, 0), 1920, 1080);
  std::string blu_stray = write("blu/stray.png", 1920, 1080);
  std::string hdb_other = write("hdb/" + buildTrackerImageFilename(kOther, 0), 1920, 1080);
  std::string hdb_cmp = write("hdb/" + buildTrackerImageFilename(kCmp, 1), 1920, 1080);
  write("hdb/small.png", 1280, 720);
  media.finals = {api::ScreenshotFinalSelection{s.SourcePath, "fp", 1, "", blu_stray, 0, "final", {}}};
  api::UploadedImageLink uploaded;
  uploaded.RawURL = kShot;
  uploaded.Tonemapping = api::ScreenshotTonemappingTonemapped;
  uploaded.ContentSHA256 = "ab12";
  media.uploaded = {uploaded};

  config::Config cfg;
  cfg.ScreenshotHandling.Screens = 2;
  Service svc(cfg, nullptr, root, nullptr, &media, &trackers, TestRegistry());
  auto plan = svc.Plan(ctx, s, 0);
  ASSERT_TRUE(plan) << plan.error().message();
  ASSERT_EQ(plan->TrackerImageLinks.size(), 2u);
  EXPECT_EQ(plan->TrackerImageLinks[0].Path, blu_shot);
  EXPECT_EQ(plan->TrackerImageLinks[0].Tonemapping, api::ScreenshotTonemappingTonemapped);
  EXPECT_EQ(plan->TrackerImageLinks[0].ContentSHA256, "ab12");
  EXPECT_EQ(plan->TrackerImageLinks[1].Path, hdb_other);
  EXPECT_TRUE(plan->TrackerImageLinks[1].ContentSHA256.empty());
  // The comparison image is offered as an unlinked tracker image; the small one and the
  // protected stray file are not.
  EXPECT_EQ(Paths(plan->ExistingTrackerScreenshots), std::vector<std::string>{hdb_cmp});
  // The unlinked protected final selection is dropped, the linked files are merged in.
  EXPECT_EQ(Paths(plan->FinalSelections), (std::vector<std::string>{blu_shot, hdb_other}));
  EXPECT_EQ(plan->FinalSelections[1].Index, 1);
  EXPECT_EQ(plan->SuggestedSelections.size(), 2u);
}

}  // namespace tracker_reuse_test
