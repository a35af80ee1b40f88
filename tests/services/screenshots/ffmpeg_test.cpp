#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/strings.h"
#include "fixtures.h"
#include "services/screenshots/internal.h"

namespace ffmpeg_test {

using namespace strev;
using namespace strev::screenshots;
using namespace screenshots_fixtures;

// A runner that answers with canned output and remembers the arguments.
class CannedRunner : public Runner {
 public:
  CommandResult canned;
  std::optional<Error> error;
  std::vector<std::string> last_args;
  Result<CommandResult> Run(Context&, std::string_view, const std::vector<std::string>& args, std::string_view,
                            CommandResult* partial) override {
    last_args = args;
    if (error) {
      if (partial) *partial = canned;
      return Wrap(*error, "screenshots: run ffmpeg command");
    }
    return canned;
  }
};

TEST(TextNumbers, Table) {
  EXPECT_DOUBLE_EQ(parseFloat("1,234.5 fps"), 1234.5);
  EXPECT_DOUBLE_EQ(parseFloat("  23.976 fps"), 23.976);
  EXPECT_DOUBLE_EQ(parseFloat("abc"), 0);
  EXPECT_DOUBLE_EQ(parseFloat(""), 0);
  EXPECT_EQ(digitsOnly("1080p"), 1080);
  EXPECT_EQ(digitsOnly("4K"), 4);
  EXPECT_EQ(digitsOnly("none"), 0);
  EXPECT_DOUBLE_EQ(parseDurationSeconds("01:02:03.5"), 3723.5);
  EXPECT_DOUBLE_EQ(parseDurationSeconds("1::30"), 90);
  EXPECT_DOUBLE_EQ(parseDurationSeconds("42.5"), 42.5);
  EXPECT_DOUBLE_EQ(parseDurationSeconds(" "), 0);
  EXPECT_DOUBLE_EQ(parseDurationTokens("1 h 30 min"), 5400);
  EXPECT_DOUBLE_EQ(parseDurationTokens("2 s 500 ms"), 2.5);
}

frameRequest Basic() {
  frameRequest r;
  r.InputPath = "/media/in.mkv";
  r.TimestampSeconds = 12.3456;
  r.CompressionLevel = 6;
  return r;
}

TEST(Args, FileInputToStdout) {
  auto args = buildFFmpegArgs(false, Basic());
  std::vector<std::string> want = {"-hide_banner", "-y", "-loglevel", "error", "-ss", "12.346", "-i", "/media/in.mkv",
                                   "-map", "0:V:0?", "-an", "-sn", "-dn", "-frames:v", "1", "-vf",
                                   "trim=end_frame=1,format=rgb24", "-vcodec", "png", "-compression_level", "6",
                                   "-pred", "mixed", "-f", "image2pipe", "-"};
  EXPECT_EQ(args, want);
}

TEST(Args, PlaylistLibplaceboShowInfoAndOutput) {
  frameRequest r = Basic();
  r.Playlist = "800";
  r.InputPath = "/discs/film.iso";
  r.OutputPath = "/tmp/out.png";
  r.ShowInfo = true;
  r.Tonemap = true;
  auto args = buildFFmpegArgs(true, r);
  std::vector<std::string> head(args.begin(), args.begin() + 18);
  std::vector<std::string> want = {"-hide_banner", "-y", "-loglevel", "info", "-init_hw_device", "vulkan=strev",
                                   "-filter_hw_device", "strev", "-ss", "12.346", "-playlist", "800", "-i",
                                   "bluray:/discs/film.iso", "-map", "0:v:0", "-an", "-sn"};
  EXPECT_EQ(head, want);
  EXPECT_EQ(args.back(), "/tmp/out.png");
  EXPECT_EQ(buildFilterChain(true, r),
            "trim=end_frame=1,showinfo,libplacebo=apply_dolbyvision=1:tonemapping=hable:colorspace=bt709:"
            "color_primaries=bt709:color_trc=bt709:range=tv:format=rgb24,format=rgb24");
}

TEST(Filters, SoftwareTonemapDefaultsAndScale) {
  frameRequest r = Basic();
  r.Tonemap = true;
  r.Desat = 10;
  EXPECT_EQ(buildFilterChain(false, r),
            "trim=end_frame=1,zscale=transfer=linear,format=gbrpf32le,tonemap=tonemap=mobius:desat=10.00,"
            "zscale=primaries=bt709:transfer=bt709:matrix=bt709:range=tv,format=rgb24");
  struct Case {
    int64_t w, h;
    double ws, hs;
    std::string want;
  };
  const Case cases[] = {
      {720, 480, 0, 0, ""},          {720, 480, 1, 1, ""},     {720, 480, 1.185, 1, "scale=854:480"},
      {720, 480, 1, 1.125, "scale=720:540"}, {1000, 100, 0.8532, 1, "scale=854:100"}, {0, 480, 2, 1, ""},
  };
  for (const auto& c : cases) {
    frameRequest q = Basic();
    q.Width = c.w;
    q.Height = c.h;
    q.WidthScale = c.ws;
    q.HeightScale = c.hs;
    EXPECT_EQ(buildPARScaleFilter(q), c.want) << c.w << "x" << c.h << " " << c.ws << "/" << c.hs;
  }
}

TEST(Filters, Overlays) {
  frameRequest r = Basic();
  r.TimestampSeconds = 10;
  r.SegmentStartSeconds = 2;
  r.FrameRate = 24;
  auto two = overlayFilters(r);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], "drawtext=text='Frame Number\\: 288':fontcolor=white:fontsize=18:x=10:y=10:box=1:boxcolor=black@0.5");
  EXPECT_EQ(two[1], "drawtext=text='Frame Type\\: Unknown':fontcolor=white:fontsize=18:x=10:y=29:box=1:boxcolor=black@0.5");
  r.Resolution = "2160p";
  r.Tonemap = true;
  r.FrameType = "I";
  auto three = overlayFilters(r);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[1], "drawtext=text='Frame Type\\: I':fontcolor=white:fontsize=36:x=20:y=59:box=1:boxcolor=black@0.5");
  EXPECT_EQ(three[2],
            "drawtext=text='Source\\: HDR type unknown - Tonemapped':fontcolor=white:fontsize=36:x=20:y=98:box=1:"
            "boxcolor=black@0.5");
}

api::HDRFacts Facts(std::vector<std::string> formats, std::string profile, std::vector<std::string> fallback,
                    std::string origin, std::string status) {
  api::HDRFacts f;
  for (auto& x : formats) f.Formats.emplace_back(x);
  for (auto& x : fallback) f.FallbackFormats.emplace_back(x);
  f.DolbyVisionProfile = std::move(profile);
  f.Origin = api::HDREvidenceOrigin(origin);
  f.Status = api::HDREvidenceStatus(status);
  return f;
}

TEST(Filters, HDRSourceLabel) {
  struct Case {
    api::HDRFacts facts;
    std::string want;
  };
  const Case cases[] = {
      {Facts({"dolby_vision", "hdr10"}, "8.1", {}, "dudivedod", "complete"), "Dolby Vision Profile 8.1 + HDR10"},
      {Facts({"hdr10", "hdr10_plus"}, "", {}, "disctally", "complete"), "HDR10+"},
      {Facts({"hdr10"}, "", {}, "filename", "complete"), "HDR type unknown"},
      {Facts({"hdr10"}, "", {}, "dudivedod", "missing"), "HDR type unknown"},
      {Facts({"dolby_vision"}, "8.1", {"hdr10"}, "dudivedod", "partial"),
       "Dolby Vision Profile 8.1 + HDR10 (compatible) (incomplete evidence)"},
      {Facts({}, "", {"hlg"}, "dudivedod", "complete"), "HDR type unknown + HLG (compatible)"},
      {Facts({"hdr10"}, "", {}, "dudivedod", "contradictory"), "HDR10 (conflicting evidence)"},
      {Facts({"mystery"}, "", {}, "dudivedod", "complete"), "HDR type unknown"},
      {Facts({}, "", {}, "dudivedod", "complete"), "HDR type unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(hdrOverlaySourceLabel(c.facts), c.want);
}

TEST(OutputChecks, BlackLevels) {
  // Only transparent bright pixels: black. One opaque pixel at level 5: not black; level 4 is.
  EXPECT_TRUE(*imagePayloadIsBlack(SolidPNG(2, 2, 255, 255, 255, 0)));
  EXPECT_FALSE(*imagePayloadIsBlack(SolidPNG(2, 2, 0, 5, 0, 255)));
  EXPECT_TRUE(*imagePayloadIsBlack(SolidPNG(2, 2, 4, 4, 4, 255)));
  EXPECT_TRUE(validateImagePayload(SolidPNG(2, 2, 0, 0, 0, 255)).error().Is(errBlackImage));
  EXPECT_TRUE(validateImagePayload("").error().Is(errNoImage));
  auto bad = validateImagePayload("not an image");
  EXPECT_TRUE(bad.error().message().starts_with("screenshots: decode ffmpeg image: decode image payload: "));
}

TEST(OutputChecks, RejectedFileIsRemoved) {
  TempDir dir;
  EXPECT_TRUE(validateCaptureOutput((dir.path() / "none.png").string()).error().Is(errNoImage));
  EXPECT_TRUE(validateCaptureOutput(dir.path().string()).error().Is(errNoImage));
  EXPECT_TRUE(validateCaptureOutput(dir.Write("empty.png", "")).error().Is(errNoImage));
  std::string black = dir.Write("black.png", SolidPNG(2, 2, 0, 0, 0, 255));
  EXPECT_TRUE(validateCaptureOutput(black).error().Is(errBlackImage));
  EXPECT_FALSE(fs::exists(black));
  EXPECT_TRUE(validateCaptureOutput(dir.Write("ok.png", SolidPNG(2, 2, 200, 0, 0, 255))));
}

TEST(Diagnostics, CorruptionMarkersAndShowInfo) {
  auto err = ffmpegFrameCorruptionError("[h264 @ 0x1] Error While Decoding MB 3 4");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->Is(errFrameCorruption));
  EXPECT_EQ(err->message(), "screenshots: frame corruption detected: ffmpeg reported \"error while decoding\"");
  EXPECT_FALSE(ffmpegFrameCorruptionError("all fine"));
  EXPECT_EQ(parseShowInfo("[Parsed_showinfo_1 @ 0x5] n:0 pts:0 type:P checksum"), "P");
  EXPECT_EQ(parseShowInfo("no type here"), "");
  EXPECT_TRUE(hasDolbyVisionSideData(
      "x\n[Parsed_showinfo_1 @ 0x55d] side data - Dolby Vision Metadata: rpu\n"));
  EXPECT_FALSE(hasDolbyVisionSideData("[Parsed_showinfo_1 @ 0x55d] side data - mastering display:"));
}

TEST(DurationProbe, ReadsAndRejects) {
  Context ctx = Context::Background();
  CannedRunner runner;
  runner.canned.Stderr = "  Duration: 01:02:03.50, start: 0.000000, bitrate: 5 kb/s\n";
  auto d = probeVideoDuration(ctx, runner, "ffmpeg", "/in.mkv");
  ASSERT_TRUE(d);
  EXPECT_DOUBLE_EQ(*d, 3723.5);
  EXPECT_EQ(runner.last_args, (std::vector<std::string>{"-hide_banner", "-loglevel", "info", "-i", "/in.mkv", "-map",
                                                         "0:v:0", "-t", "0", "-f", "null", "-"}));
  EXPECT_EQ(probeVideoDuration(ctx, runner, "ffmpeg", " ").error().message(),
            "screenshots: duration probe input path required");
  runner.canned.Stderr = "no duration line";
  EXPECT_EQ(probeVideoDuration(ctx, runner, "ffmpeg", "/in.mkv").error().message(),
            "screenshots: ffmpeg duration unavailable");
  runner.canned.Stderr = "Duration: 00:00:00.00, start";
  EXPECT_EQ(probeVideoDuration(ctx, runner, "ffmpeg", "/in.mkv").error().message(),
            "screenshots: ffmpeg duration invalid");
  runner.canned.Stderr = "corrupt input packet in stream 0";
  EXPECT_TRUE(probeVideoDuration(ctx, runner, "ffmpeg", "/in.mkv").error().Is(errFrameCorruption));
}

TEST(DurationProbe, FailurePreviewIsCutAndRedacted) {
  Context ctx = Context::Background();
  CannedRunner runner;
  runner.error = Error::New("exit status 1");
  runner.canned.ExitCode = 1;
  runner.canned.Stderr = "https://tracker.example/announce?passkey=abcdef0123456789 " + std::string(3000, 'x');
  auto err = probeVideoDuration(ctx, runner, "ffmpeg", "/in.mkv").error().message();
  EXPECT_TRUE(err.starts_with("screenshots: ffmpeg duration probe failed: ")) << err;
  EXPECT_TRUE(err.ends_with("...[truncated]"));
  EXPECT_EQ(err.find("abcdef0123456789"), std::string::npos) << err.substr(0, 200);
  EXPECT_EQ(ffmpegResultPreview(CommandResult{"", "", 3}, std::nullopt), "exit_code=3");
}

TEST(DurationProbe, RealClip) {
  Context ctx = Context::Background();
  CommandRunner runner;
  auto ffmpeg = ResolveFFmpegExecutable();
  ASSERT_TRUE(ffmpeg);
  auto d = probeVideoDuration(ctx, runner, *ffmpeg, SDRClip());
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_NEAR(*d, 8.0, 0.1);
}

TEST(Locator, SearchPathButNeverTheWorkingDirectory) {
  TempDir dir;
  // A planted "ffmpeg" in the working directory, and the working directory on the search
  // path as a relative and an empty entry: neither may be chosen.
  std::string planted = dir.Write("ffmpeg", "#!/bin/sh\nexit 0\n");
  fs::permissions(planted, fs::perms::owner_all);
  std::string planted_local = dir.Write("bin/ffmpeg/windows/ffmpeg.exe", "x");
  fs::path old_cwd = fs::current_path();
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  fs::current_path(dir.path());
  ::setenv("PATH", ("::.:" + old_path).c_str(), 1);
  auto found = ResolveFFmpegExecutable();
  ::setenv("PATH", "::.", 1);
  auto none = ResolveFFmpegExecutable();
  ::setenv("PATH", old_path.c_str(), 1);
  fs::current_path(old_cwd);
  ASSERT_TRUE(found);
  EXPECT_NE(*found, planted);
  EXPECT_NE(fs::path(*found).filename(), "ffmpeg.exe");
  EXPECT_TRUE(fs::path(*found).is_absolute());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "screenshots: ffmpeg not found");
}

TEST(CommandRunnerTest, ExitCodesOutputAndCancellation) {
  CommandRunner runner;
  Context ctx = Context::Background();
  auto ok = runner.Run(ctx, "/bin/sh", {"-c", "printf out; printf err >&2"}, "");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Stdout, "out");
  EXPECT_EQ(ok->Stderr, "err");
  CommandResult partial;
  auto failed = runner.Run(ctx, "/bin/sh", {"-c", "printf half; exit 3"}, "", &partial);
  ASSERT_FALSE(failed);
  EXPECT_EQ(partial.ExitCode, 3);
  EXPECT_EQ(partial.Stdout, "half");
  EXPECT_TRUE(failed.error().message().starts_with("screenshots: run ffmpeg command: "));
  auto missing = runner.Run(ctx, "/nonexistent/ffmpeg", {}, "", &partial);
  ASSERT_FALSE(missing);
  EXPECT_EQ(partial.ExitCode, 1);
  TempDir dir;
  auto pwd = runner.Run(ctx, "/bin/sh", {"-c", "pwd"}, dir.path().string());
  ASSERT_TRUE(pwd);
  EXPECT_EQ(TrimSpace(pwd->Stdout), fs::canonical(dir.path()).string());

  Context child = ctx.WithCancel();
  std::thread cancel([&] {
    (void)ctx.Sleep(std::chrono::milliseconds(100));
    child.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto killed = runner.Run(child, "/bin/sh", {"-c", "sleep 30"}, "", &partial);
  cancel.join();
  ASSERT_FALSE(killed);
  EXPECT_TRUE(killed.error().Is(ErrCanceled));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace ffmpeg_test
