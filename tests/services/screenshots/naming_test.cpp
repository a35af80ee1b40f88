#include <gtest/gtest.h>

#include "fixtures.h"
#include "imageevidence/evidence.h"
#include "services/screenshots/internal.h"

namespace naming_test {

using namespace strev;
using namespace strev::screenshots;
using namespace screenshots_fixtures;

TEST(FileNames, BuildAndReadBack) {
  EXPECT_EQ(buildScreenshotFilename("Film", 7, "final", 1.0), "Film-07-ss_00001000.png");
  EXPECT_EQ(buildScreenshotFilename("Film", 7, "final", -3), "Film-07-ss_00000000.png");
  EXPECT_EQ(buildScreenshotFilename("Film", 123, "final", 1.0), "Film-123-ss_00001000.png");
  EXPECT_EQ(buildScreenshotFilename("Film.2020", 3, "final", 12.3456), "Film.2020-03-ss_00012345.png");
  std::string preview = buildScreenshotFilename("Film", 1, "preview", 1.0);
  EXPECT_TRUE(preview.starts_with("Film-preview-01-ss_00001000-")) << preview;
  EXPECT_DOUBLE_EQ(parseScreenshotTimestamp(preview, "Film"), 1.0);
  EXPECT_EQ(parseScreenshotIndex(preview, "Film"), 1);

  struct Case {
    std::string name, base;
    int64_t lenient;
    std::optional<int64_t> strict;
    double ts;
  };
  const Case cases[] = {
      {"/d/Film-07-ss_00001000.png", "Film", 7, 7, 1.0},
      {"Film-x7-ss_00001000.png", "Film", 0, std::nullopt, 1.0},
      {"Other-05-ss_00001000.png", "Film", 0, std::nullopt, 1.0},
      {"Film-03-ss_abc-ss_00002500.jpg", "Film", 3, 3, 2.5},
      {"Film-04.png", "Film", 4, 4, 0},
      {"05-ss_00000100.png", "", 5, 5, 0.1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseScreenshotIndex(c.name, c.base), c.lenient) << c.name;
    EXPECT_EQ(parseScreenshotIndexStrict(c.name, c.base), c.strict) << c.name;
    EXPECT_DOUBLE_EQ(parseScreenshotTimestamp(c.name, c.base), c.ts) << c.name;
  }
  EXPECT_EQ(screenshotBaseFromFilename("My-Film-01-ss_00001000.png"), "My");
  EXPECT_EQ(screenshotBaseFromFilename("Film-preview-01-ss_1-2.png"), "Film");
  EXPECT_EQ(screenshotBaseFromFilename("Film.png"), "Film");
}

TEST(FileNames, ExtensionsSanitisingAndKinds) {
  for (const char* yes : {"a.PNG", "b.Jpeg", "c.jpg", "d.webp"}) EXPECT_TRUE(isAllowedImageExt(yes)) << yes;
  for (const char* no : {"a.gif", "dir.png/file", "noext", "a.bmp"}) EXPECT_FALSE(isAllowedImageExt(no)) << no;
  EXPECT_EQ(sanitizeFilename("  "), "screens");
  EXPECT_EQ(sanitizeFilename("Amélie 2001/x"), "Am_lie_2001_x");
  EXPECT_EQ(screenshotLogField(" "), "none");
  api::ScreenshotSubject s;
  s.MediaCategory = "tv";
  s.Episode = 3;
  EXPECT_EQ(screenshotSourceKind(s), "episode");
  s.Episode = 0;
  EXPECT_EQ(screenshotSourceKind(s), "season_pack");
  s.DiscType = "BDMV";
  EXPECT_EQ(screenshotSourceKind(s), "disc_bdmv");
  api::ScreenshotSubject file;
  file.SourcePath = "/m/pack";
  file.VideoPath = "/m/pack/e1.mkv";
  EXPECT_EQ(screenshotSourceKind(file), "pack_item");
}

TEST(Discs, ListPerDiscSubjectAndOrder) {
  api::ScreenshotSubject s;
  s.SourcePath = " /m/film ";
  s.DiscID = " d1 ";
  s.DiscType = "BDMV";
  auto discs = screenshotDiscs(s);
  ASSERT_EQ(discs.size(), 1u);
  EXPECT_EQ(discs[0].Root, "/m/film");
  EXPECT_EQ(discs[0].ID, "d1");
  s.DiscRoot = " /m/film/disc ";
  EXPECT_EQ(screenshotDiscs(s)[0].Root, "/m/film/disc");

  api::ScreenshotDiscSubject own;
  own.ID = "a";
  own.Type = "";
  auto per = screenshotSubjectForDisc(s, own);
  EXPECT_EQ(per.DiscType, "BDMV");
  own.Type = "DVD";
  EXPECT_EQ(screenshotSubjectForDisc(s, own).DiscType, "DVD");

  std::vector<api::ScreenshotDiscSubject> list(2);
  list[0].ID = "x";
  list[1].ID = "y";
  auto img = [](std::string disc, int64_t index, std::string path) {
    api::ScreenshotImage i;
    i.DiscID = disc;
    i.Index = index;
    i.Path = path;
    return i;
  };
  auto ordered = orderScreenshotImagesByDisc({img("z", 0, "a"), img("y", 1, "b"), img("x", 2, "c"), img("y", 1, "a"),
                                              img("x", 0, "d")},
                                             list);
  std::vector<std::string> paths;
  for (auto& i : ordered) paths.push_back(i.DiscID + i.Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"xd", "xc", "ya", "yb", "za"}));
}

TEST(Inventory, ExistingScreensAndTrackerImages) {
  TempDir dir;
  std::string png = SolidPNG(4, 2, 100, 0, 0, 255);
  dir.Write("Film-02-ss_00002000.png", png);
  dir.Write("Film-01-ss_00005000.png", png);
  dir.Write("Film-preview-01-ss_00001000-17000.png", png);
  dir.Write("Film-dvd-menu-01-5.png", png);
  dir.Write("FILM-01-ss_00001000.png", png);
  auto existing = listExistingScreens(dir.path().string(), "Film");
  ASSERT_EQ(existing.size(), 2u);
  EXPECT_EQ(existing[0].Index, 2);
  EXPECT_DOUBLE_EQ(existing[0].TimestampSeconds, 2.0);
  EXPECT_EQ(existing[0].Format, "png");
  EXPECT_EQ(existing[0].Width, 4);
  EXPECT_EQ(existing[1].Index, 1);

  // Tracker images lie directly in a tracker's directory; files deeper down (per-disc
  // artifacts, analysis plots) are not tracker images.
  dir.Write("blu/01.png", png);
  dir.Write("blu/notes.txt", "x");
  dir.Write("blu/Film-03-ss_00001000.png", png);
  dir.Write("ptp/02.jpg", "not really a jpeg");
  dir.Write("discs/disc-abc/hdr/plot.png", png);
  auto tracker = listTrackerScreens(dir.path().string(), "Film");
  std::vector<std::string> names;
  for (auto& t : tracker) names.push_back(fs::relative(t.Path, dir.path()).string());
  EXPECT_EQ(names, (std::vector<std::string>{"blu/01.png", "ptp/02.jpg"}));
  EXPECT_EQ(tracker[0].Format, "png");
  EXPECT_EQ(tracker[1].Format, "");
}

TEST(Inventory, MatchingAndTonemappingRestore) {
  api::ScreenshotSelection sel{"", 0, 0, 48, "auto"};
  EXPECT_TRUE(screenshotTimestampMatchesSelection(2.0, sel, 24));
  EXPECT_FALSE(screenshotTimestampMatchesSelection(0, sel, 24));
  api::ScreenshotSelection at10{"", 0, 10, 0, "auto"};
  EXPECT_TRUE(screenshotTimestampMatchesSelection(10.5, at10, 23.976));
  EXPECT_FALSE(screenshotTimestampMatchesSelection(10.6, at10, 23.976));
  EXPECT_TRUE(screenshotTimestampMatchesSelection(11.0, at10, 1));
  EXPECT_TRUE(screenshotTimestampMatchesSelection(10.5, at10, 0));

  TempDir dir;
  std::string path = dir.Write("Film-00-ss_00010000.png", SolidPNG(2, 2, 50, 50, 50, 255));
  api::ScreenshotImage img;
  img.Path = path;
  img.TimestampSeconds = 10;
  img.ContentSHA256 = "stale";
  auto matched = filterScreenshotsMatchingSelections({img}, {at10}, 24);
  ASSERT_EQ(matched.size(), 1u);
  api::Screenshot rec;
  rec.ImagePath = path;
  rec.ContentSHA256 = *imageevidence::Digest(path);
  rec.Tonemapping = api::ScreenshotTonemappingTonemapped;
  rec.Timestamp = 10.25;
  rec.Processing = api::ScreenshotProcessing{"software", "software", true, false, "", std::nullopt};
  std::vector<api::ScreenshotImage> images = {img};
  restoreScreenshotTonemapping(images, {rec});
  EXPECT_EQ(images[0].Tonemapping, api::ScreenshotTonemappingTonemapped);
  EXPECT_DOUBLE_EQ(images[0].TimestampSeconds, 10.25);
  EXPECT_TRUE(images[0].Processing);
  dir.Write("Film-00-ss_00010000.png", SolidPNG(2, 2, 60, 60, 60, 255));
  images = {img};
  restoreScreenshotTonemapping(images, {rec});
  EXPECT_TRUE(images[0].Tonemapping.empty()) << "a replaced file loses its label";
  EXPECT_TRUE(images[0].ContentSHA256.empty());
  EXPECT_FALSE(images[0].Processing);
}

}  // namespace naming_test
