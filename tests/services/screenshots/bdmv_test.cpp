#include <gtest/gtest.h>

#include "fixtures.h"
#include "pathing/layout.h"
#include "services/screenshots/internal.h"
#include "services/screenshots/service.h"

namespace bdmv_test {

using namespace strev;
using namespace strev::screenshots;
using namespace screenshots_fixtures;

std::string Stream() {
  return Clip("bdmv_stream", {"-f", "lavfi", "-i", "testsrc=s=64x36:r=24:d=4", "-c:v", "libx264", "-pix_fmt",
                              "yuv420p", "-g", "24", "-f", "mpegts"},
              ".m2ts");
}

// A DiscTally report of playlist 00800 whose file table names 00002.M2TS as the longest file.
std::string Report() {
  return "[code]\nFILES:\n\n"
         "Name            Time In         Length          Size            Total Bitrate\n"
         "----------      ----------      ----------      ----------      -------------\n"
         "00001.M2TS      0:00:00.000     0:00:01.000     1,000           10\n"
         "00002.M2TS      0:00:01.000     0:00:04.000     50,000          100\n\n"
         "CHAPTERS:\n\n[/code]\n\nQUICK SUMMARY:\n\n"
         "Disc Title: Sample\nPlaylist: 00800.MPLS\nLength: 0:00:04.000\n"
         "Video: MPEG-4 AVC Video / 100 kbps / 1080p / 23.976 fps / 16:9 / High Profile 4.1\n";
}

TEST(BluRayFolder, SummaryChoosesTheStreamAndTimingThenCaptures) {
  TempDir tmp;
  Context ctx = Context::Background();
  fs::path disc = tmp.path() / "Film.2020.BluRay";
  fs::create_directories(disc / "BDMV" / "STREAM");
  fs::copy_file(Stream(), disc / "BDMV" / "STREAM" / "00002.m2ts");
  api::ScreenshotSubject s;
  s.SourcePath = disc.string();
  s.DiscType = "BDMV";
  api::PlaylistInfo pl;
  pl.File = "00800.MPLS";
  s.SelectedBDMVPlaylists = {pl};
  std::string root = (tmp.path() / "tmp").string();
  std::string dir = layout::ReleaseTempDirFor(ctx, root, s.SourcePath, layout::ReleaseNameParts(s.Release))->Dir;
  std::ofstream(layout::BDMVSummaryPath(dir, "00800.MPLS")) << Report();

  RecordingLogger log;
  auto v = resolveVideoInfo(ctx, root, log, s);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(v->SourcePath, (disc / "BDMV" / "STREAM" / "00002.m2ts").string());
  EXPECT_NEAR(v->FrameRate, 23.976, 1e-9);
  EXPECT_DOUBLE_EQ(v->DurationSeconds, 4);
  EXPECT_TRUE(log.Has("screenshots: BDMV source selected method=disctally"));

  Service svc(config::Config{}, nullptr, root, nullptr, nullptr, nullptr);
  auto r = svc.Capture(ctx, s, {api::ScreenshotSelection{"", 0, 1.5, 0, "auto"}}, api::ScreenshotPurposeFinal);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->Images.size(), 1u) << (r->Errors.empty() ? "" : r->Errors[0].Message);
  EXPECT_EQ(r->Images[0].Width, 64);
}

// The protocol check runs only for ISO playlists, through the service's runner.
class ProtocolRunner : public Runner {
 public:
  std::string out;
  int exit_code = 0;
  int calls = 0;
  Result<CommandResult> Run(Context&, std::string_view, const std::vector<std::string>&, std::string_view,
                            CommandResult*) override {
    ++calls;
    return CommandResult{out, "", exit_code};
  }
};

TEST(BluRayISO, ProtocolCheck) {
  Context ctx = Context::Background();
  ProtocolRunner runner;
  videoInfo file;
  EXPECT_TRUE(requireBlurayProtocol(ctx, runner, "ffmpeg", file));
  EXPECT_EQ(runner.calls, 0);
  videoInfo iso;
  iso.Playlist = "800";
  runner.out = "Input:\n  file\n  bluray\nOutput:\n  file\n";
  EXPECT_TRUE(requireBlurayProtocol(ctx, runner, "ffmpeg", iso));
  runner.out = "Input:\n  file\nOutput:\n";
  EXPECT_EQ(requireBlurayProtocol(ctx, runner, "ffmpeg", iso).error().message(),
            "screenshots: FFmpeg lacks libbluray input support; install an FFmpeg build with the bluray protocol to "
            "capture this ISO");
  runner.out = std::string(70000, 'x');
  EXPECT_EQ(requireBlurayProtocol(ctx, runner, "ffmpeg", iso).error().message(),
            "screenshots: cannot verify FFmpeg libbluray input support: FFmpeg protocol probe: FFmpeg protocol output "
            "exceeded diagnostic limit");
  runner.out = "Input:\n  bluray\n";
  runner.exit_code = 2;
  EXPECT_EQ(requireBlurayProtocol(ctx, runner, "ffmpeg", iso).error().message(),
            "screenshots: cannot verify FFmpeg libbluray input support: FFmpeg protocol probe: FFmpeg protocol probe "
            "exited with status 2");
  // The real FFmpeg of this machine reads Blu-ray playlists.
  CommandRunner real;
  auto ffmpeg = ResolveFFmpegExecutable();
  ASSERT_TRUE(ffmpeg);
  EXPECT_TRUE(requireBlurayProtocol(ctx, real, *ffmpeg, iso));
}

}  // namespace bdmv_test
