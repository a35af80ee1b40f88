#include <gtest/gtest.h>

#include "fixtures.h"
#include "media_fake.h"
#include "pathing/layout.h"
#include "services/screenshots/internal.h"
#include "services/screenshots/service.h"
#include "trackers/asset_provenance.h"

namespace tracker_images_test {

using namespace strev;
using namespace strev::screenshots;
using namespace screenshots_fixtures;

bool IsHex12(std::string_view s) {
  return s.size() == 12 && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); });
}

TEST(TrackerImageNames, LegacyAndHashed) {
  struct Case {
    std::string url;
    int64_t position;
    std::string legacy;
  };
  const Case cases[] = {
      {"https://host.example/shots/frame.final.png?x=1#f", 1, "frame.final_02.png"},
      {"https://host.example/view", 0, "view_01"},
      {"https://host.example/i/abc.png/", 0, "abc_01.png"},
      {"https://host.example", 0, "image_01"},
      {"https://host.example/", 4, "image_05"},
      {"%%%", 0, "image_01"},
  };
  for (const auto& c : cases) EXPECT_EQ(legacyTrackerImageFilename(c.url, c.position), c.legacy) << c.url;

  std::string hashed = buildTrackerImageFilename("https://host.example/shots/frame.final.png", 1);
  ASSERT_TRUE(hashed.starts_with("frame.final_02_") && hashed.ends_with(".png")) << hashed;
  EXPECT_TRUE(IsHex12(hashed.substr(15, 12))) << hashed;
  std::string plain = buildTrackerImageFilename("https://host.example/view", 0);
  EXPECT_TRUE(plain.starts_with("view_01_") && IsHex12(plain.substr(8))) << plain;

  const std::string url = "https://host.example/a.png";
  EXPECT_TRUE(matchesHashedTrackerImageName(url, buildTrackerImageFilename(url, 6)));
  auto [prefix, suffix] = hashedTrackerImageNameParts(url);
  EXPECT_FALSE(matchesHashedTrackerImageName(url, prefix + "00" + suffix));
  EXPECT_FALSE(matchesHashedTrackerImageName(url, prefix + "x1" + suffix));
  EXPECT_FALSE(matchesHashedTrackerImageName("https://host.example/b.png", buildTrackerImageFilename(url, 0)));
}

TEST(TrackerImageNames, CandidatesFindCopiesAtOtherPositions) {
  TempDir dir;
  const std::string url = "https://host.example/a.png";
  std::string at0 = dir.Write("blu/" + buildTrackerImageFilename(url, 0), "x");
  auto c = trackerImageArtifactPaths(dir.path().string(), "blu", url, 2);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(fs::path(c[0]).filename(), buildTrackerImageFilename(url, 2));
  EXPECT_EQ(c[1], at0);
  EXPECT_EQ(fs::path(c[2]).filename(), "a_03.png");
  // A proxy link is looked up under its source's names; one without a source has none.
  auto proxied = trackerImageArtifactPaths(dir.path().string(), "blu",
                                           "https://wsrv.nl/?url=https%3A%2F%2Fhost.example%2Fa.png", 2);
  ASSERT_EQ(proxied.size(), 3u);
  EXPECT_EQ(proxied[1], at0);
  EXPECT_TRUE(trackerImageArtifactPaths(dir.path().string(), "blu", "https://wsrv.nl/?w=3", 0).empty());
}

TEST(TrackerImageNames, UsableArtifactsAndProvenanceKey) {
  TempDir dir;
  EXPECT_TRUE(validTrackerImageArtifact(dir.Write("a.png", SolidPNG(1920, 800, 9, 9, 9, 255)), 1080, false));
  EXPECT_FALSE(validTrackerImageArtifact(dir.Write("b.png", SolidPNG(1280, 720, 9, 9, 9, 255)), 1080, false));
  EXPECT_TRUE(validTrackerImageArtifact(dir.Write("c.png", SolidPNG(720, 576, 9, 9, 9, 255)), 480, true));
  EXPECT_TRUE(validTrackerImageArtifact(dir.Write("d.png", SolidPNG(3, 2, 9, 9, 9, 255)), 0, false));
  EXPECT_FALSE(validTrackerImageArtifact(dir.Write("e.png", "nope"), 0, false));
  api::TrackerMetadata r;
  r.Tracker = " blu ";
  r.SourcePath = "/m/film.mkv";
  r.TrackerID = "7";
  r.Description = "desc";
  std::string key = strev::trackers::TrackerAssetProvenanceKey(r);
  ASSERT_TRUE(key.starts_with("BLU:asset_format_v2:")) << key;
  EXPECT_EQ(key.size(), std::string("BLU:asset_format_v2:").size() + 24);
  r.ImageURLs = {"https://x/a.png"};
  EXPECT_EQ(strev::trackers::TrackerAssetProvenanceKey(r), key) << "image URLs are not part of the key";
  r.Description = "other";
  EXPECT_NE(strev::trackers::TrackerAssetProvenanceKey(r), key);
}

TEST(TrackerImageNames, DeleteDropsTheTrackerReferenceAfterItsMarker) {
  for (bool fail_marker : {false, true}) {
    TempDir tmp;
    FakeMediaRepo media;
    FakeTrackerRepo trackers;
    api::ScreenshotSubject s;
    s.SourcePath = (tmp.path() / "Film.mkv").string();
    s.MediaBinding = api::PreparedMediaBinding{s.SourcePath, "fp", 1, {}};
    Context ctx = Context::Background();
    std::string root = (tmp.path() / "tmp").string();
    std::string dir = layout::ReleaseTempDirFor(ctx, root, s.SourcePath, layout::ReleaseNameParts(s.Release))->Dir;
    const std::string a = "https://host.example/a.png", b = "https://host.example/b.png";
    api::TrackerMetadata record;
    record.Tracker = "BLU";
    record.ImageURLs = {a, b};
    trackers.records = {record};
    trackers.fail_timestamp = fail_marker;
    std::string file = (fs::path(dir) / "blu" / buildTrackerImageFilename(b, 1)).string();
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file) << "x";
    Service svc(config::Config{}, nullptr, root, nullptr, &media, &trackers);
    auto r = svc.Delete(ctx, s, file);
    EXPECT_FALSE(fs::exists(file));
    if (!fail_marker) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(trackers.records[0].ImageURLs, (std::vector<std::string>{a}));
      EXPECT_EQ(trackers.records[0].SourcePath, s.SourcePath);
      EXPECT_EQ(trackers.order, (std::vector<std::string>{"timestamp", "metadata"}));
      ASSERT_EQ(trackers.timestamps.size(), 1u);
      EXPECT_TRUE(trackers.timestamps[0].Tracker.ends_with(":user_deleted"));
      EXPECT_EQ(trackers.timestamps[0].Tracker, strev::trackers::TrackerAssetProvenanceKey(trackers.records[0]) + ":user_deleted");
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().message().find("record tracker image deletion: disk full"), std::string::npos);
      EXPECT_EQ(trackers.records[0].ImageURLs, (std::vector<std::string>{a, b})) << "record unchanged";
    }
  }
}

}  // namespace tracker_images_test
