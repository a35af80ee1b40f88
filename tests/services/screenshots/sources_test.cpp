#include <gtest/gtest.h>

#include "fixtures.h"
#include "services/screenshots/internal.h"

namespace sources_test {

using namespace strev;
using namespace strev::screenshots;
using namespace screenshots_fixtures;

std::string VOB(const std::string& name, int seconds) {
  return Clip(name, {"-f", "lavfi", "-i", "testsrc=s=64x36:r=25:d=" + std::to_string(seconds), "-c:v", "mpeg2video",
                     "-f", "dvd"},
              ".vob");
}

// Answers duration probes from a table keyed by input path.
class DurationRunner : public Runner {
 public:
  std::map<std::string, std::string> durations;
  Result<CommandResult> Run(Context&, std::string_view, const std::vector<std::string>& args, std::string_view,
                            CommandResult*) override {
    return CommandResult{"", "  Duration: " + durations[args[4]] + ", start: 0", 0};
  }
};

TEST(Resolve, RequiresASource) {
  Context ctx = Context::Background();
  RecordingLogger log;
  auto r = resolveVideoInfo(ctx, "", log, api::ScreenshotSubject{});
  EXPECT_EQ(r.error().message(), "screenshots: source path required");
}

TEST(Resolve, DudivEdodTimingGeometryAndDefaults) {
  Context ctx = Context::Background();
  RecordingLogger log;
  TempDir dir;
  struct Case {
    std::string doc;
    double duration, fps, ws, hs;
  };
  const Case cases[] = {
      {R"({"media":{"track":[{"@type":"General","Duration":"5400.000"},{"@type":"Video","FrameRate":"23.976",
          "Width":"1 920","Height":"1080","PixelAspectRatio":"1.000"}]}})",
       5400, 23.976, 1, 1},
      {R"({"media":{"track":[{"@type":"General","Duration/String":"1 h 30 min"},{"@type":"Video","Width":"720",
          "Height":"480","PixelAspectRatio":"1.185"}]}})",
       5400, 24, 1.185, 1},
      {R"({"media":{"track":[{"@type":"Video","Duration":5.5,"Width":"720","Height":"480","PixelAspectRatio":"0.889",
          "DisplayAspectRatio":"4:3"}]}})",
       5.5, 24, 1, 1.125},
      {R"({"media":{"track":[{"@type":"Video"}]}})", 0, 24, 1, 1},
  };
  for (const auto& c : cases) {
    api::ScreenshotSubject s;
    s.SourcePath = "/media/film.mkv";
    s.DudivEdodJSONPath = dir.Write("doc.json", c.doc);
    auto v = resolveVideoInfo(ctx, "", log, s);
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_NEAR(v->DurationSeconds, c.duration, 1e-9) << c.doc;
    EXPECT_NEAR(v->FrameRate, c.fps, 1e-9) << c.doc;
    EXPECT_NEAR(v->WidthScale, c.ws, 1e-9) << c.doc;
    EXPECT_NEAR(v->HeightScale, c.hs, 1e-3) << c.doc;
    EXPECT_EQ(v->SourcePath, "/media/film.mkv");
  }
  // An unreadable document is only logged, and the subject's own HDR facts stay.
  api::ScreenshotSubject s;
  s.SourcePath = "/media/film.mkv";
  s.DudivEdodJSONPath = (dir.path() / "missing.json").string();
  s.HDRFacts.Formats.emplace_back("hdr10");
  auto v = resolveVideoInfo(ctx, "", log, s);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->HDRFacts, s.HDRFacts);
  EXPECT_TRUE(log.Has("screenshots: dudivedod timing unavailable err=screenshots: read dudivedod document: "));
}

TEST(Resolve, BluRayFolderAndISO) {
  Context ctx = Context::Background();
  RecordingLogger log;
  TempDir dir;
  std::string stream = dir.Write("BDMV/STREAM/00002.m2ts", "x");
  api::PlaylistInfo pl;
  pl.File = "00800.MPLS";
  pl.Duration = 100;
  pl.Items = {api::PlaylistItem{"00001.m2ts", 10}, api::PlaylistItem{"00002.m2ts", 50},
              api::PlaylistItem{"00003.m2ts", 50}};
  api::ScreenshotSubject s;
  s.SourcePath = dir.path().string();
  s.DiscType = "BDMV";
  s.SelectedBDMVPlaylists = {pl};
  auto found = resolveVideoInfo(ctx, "", log, s);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->SourcePath, stream);
  s.VideoPath = "/elsewhere/00002.M2TS";
  EXPECT_EQ(resolveVideoInfo(ctx, "", log, s)->SourcePath, "/elsewhere/00002.M2TS") << "no disc search";

  // With a tmp root the playlist's summary report must exist in the release directory.
  TempDir tmp;
  auto missing = resolveVideoInfo(ctx, tmp.path().string(), log, s);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("screenshots: read BDMV summary: "));

  api::ScreenshotSubject iso;
  iso.BluRayISO = true;
  iso.DiscType = "BDMV";
  iso.SourcePath = "/discs/film.iso";
  pl.File = "800.mpls";
  iso.SelectedBDMVPlaylists = {pl};
  EXPECT_EQ(resolveVideoInfo(ctx, "", log, iso).error().message(),
            "screenshots: 3D Blu-ray ISO requires a valid explicit playlist");
  iso.SourcePath = "/discs/film.img";
  EXPECT_EQ(resolveVideoInfo(ctx, "", log, iso).error().message(), "screenshots: invalid 3D Blu-ray ISO source");
  iso.SourcePath = "/discs/film.ISO";
  iso.SelectedBDMVPlaylists[0].File = "00800.MPLS";
  EXPECT_EQ(resolveVideoInfo(ctx, "", log, iso).error().message(),
            "screenshots: prepared ISO playlist summary is unavailable");
  iso.DiscTallySummary = "Disc Title: Film\nPlaylist: 00801.MPLS\nLength: 0:01:40.000\nVideo: MPEG-4 AVC Video / 20000 kbps / 1080p / 23.976 fps / 16:9 / High Profile 4.1\n";
  EXPECT_EQ(resolveVideoInfo(ctx, "", log, iso).error().message(),
            "screenshots: selected ISO playlist report is unavailable or stale");
  iso.DiscTallySummary.replace(iso.DiscTallySummary.find("00801"), 5, "00800");
  auto ok = resolveVideoInfo(ctx, "", log, iso);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->Playlist, "800");
  EXPECT_NEAR(ok->FrameRate, 23.976, 1e-9);
  EXPECT_DOUBLE_EQ(ok->DurationSeconds, 100);
}

TEST(Resolve, DVDTitleSetWithRealVOBs) {
  Context ctx = Context::Background();
  RecordingLogger log;
  TempDir dir;
  std::string two = VOB("vob2", 2);
  fs::create_directories(dir.path() / "VIDEO_TS");
  for (const char* name : {"VTS_01_0.VOB", "VTS_01_1.VOB", "VTS_01_2.VOB", "VTS_02_1.VOB"}) {
    fs::copy_file(two, dir.path() / "VIDEO_TS" / name);
  }
  fs::resize_file(dir.path() / "VIDEO_TS" / "VTS_02_1.VOB", 100);
  api::ScreenshotSubject s;
  s.SourcePath = dir.path().string();
  s.DiscType = "dvd";
  auto v = resolveVideoInfo(ctx, "", log, s);
  ASSERT_TRUE(v) << v.error().message();
  ASSERT_EQ(v->Segments.size(), 2u);
  EXPECT_EQ(fs::path(v->Segments[0].SourcePath).filename(), "VTS_01_1.VOB");
  EXPECT_EQ(fs::path(v->Segments[1].SourcePath).filename(), "VTS_01_2.VOB");
  CommandRunner runner;
  auto ffmpeg = ResolveFFmpegExecutable();
  ASSERT_TRUE(ffmpeg);
  ASSERT_TRUE(resolveDVDVideoSegmentTimings(ctx, runner, *ffmpeg, v->Segments, 0, log));
  EXPECT_NEAR(v->Segments[0].DurationSeconds, 2, 0.1);
  EXPECT_NEAR(v->Segments[1].StartSeconds, v->Segments[0].DurationSeconds, 1e-9);
}

TEST(Resolve, DVDSegmentReconciliation) {
  Context ctx = Context::Background();
  struct Case {
    std::string last;
    std::string error;
    double last_duration;
    bool logged;
  };
  const Case cases[] = {
      {"00:20:03.00", "", 1203, false},
      {"00:21:40.00", "", 1200, true},
      {"00:16:40.00", "screenshots: DVD segment durations contradict title duration", 0, false},
  };
  for (const auto& c : cases) {
    DurationRunner runner;
    runner.durations = {{"a", "00:20:00.00"}, {"b", "00:20:00.00"}, {"c", c.last}};
    std::vector<videoSegment> segs = {{"a"}, {"b"}, {"c"}};
    RecordingLogger log;
    auto r = resolveDVDVideoSegmentTimings(ctx, runner, "ffmpeg", segs, 3600, log);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_DOUBLE_EQ(segs[2].DurationSeconds, c.last_duration);
      EXPECT_DOUBLE_EQ(segs[2].StartSeconds, 2400);
    } else {
      EXPECT_EQ(r.error().message(), c.error);
    }
    EXPECT_EQ(log.Has("decision=use_title_remainder"), c.logged) << c.last;
  }
  DurationRunner runner;
  runner.durations = {{"a", "01:00:00.00"}, {"b", "00:20:00.00"}};
  std::vector<videoSegment> segs = {{"a"}, {"b"}};
  RecordingLogger log;
  EXPECT_EQ(resolveDVDVideoSegmentTimings(ctx, runner, "ffmpeg", segs, 3600, log).error().message(),
            "screenshots: DVD segment 1 consumes remaining title duration");
}

TEST(Candidates, Table) {
  videoInfo v;
  v.SourcePath = "/whole.vob";
  EXPECT_EQ(resolveSegmentCandidates(7, v).size(), 1u);
  EXPECT_EQ(resolveSegmentCandidates(7, v)[0].SegmentIndex, -1);
  v.Segments = {{"/1.vob", 0, 1200}, {"/2.vob", 1200, 1200}};
  auto c = resolveSegmentCandidates(1500, v);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].SourcePath, "/2.vob");
  EXPECT_DOUBLE_EQ(c[0].Timestamp, 300);
  EXPECT_EQ(c[0].SegmentIndex, 1);
  c = resolveSegmentCandidates(1000, v);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_DOUBLE_EQ(c[0].Timestamp, 1000);
  EXPECT_EQ(c[1].SourcePath, "/2.vob");
  EXPECT_DOUBLE_EQ(c[1].Timestamp, 0.5);
  EXPECT_EQ(c[1].FallbackIndex, 1);
  c = resolveSegmentCandidates(5000, v);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].SourcePath, "/2.vob");
  EXPECT_DOUBLE_EQ(c[0].Timestamp, 1199.5);
}

}  // namespace sources_test
