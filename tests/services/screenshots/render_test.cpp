#include <gtest/gtest.h>

#include <mutex>

#include "fixtures.h"
#include "services/screenshots/internal.h"

namespace render_test {

using namespace strev;
using namespace strev::screenshots;
using namespace screenshots_fixtures;

// Answers every run with a scripted reply; writes `png` to the output path when it is set.
class ScriptedRunner : public Runner {
 public:
  std::function<CommandResult(const std::vector<std::string>&)> reply;
  std::string png;
  std::vector<std::vector<std::string>> calls;
  std::mutex mu;
  Result<CommandResult> Run(Context&, std::string_view, const std::vector<std::string>& args, std::string_view,
                            CommandResult* partial) override {
    CommandResult r = reply ? reply(args) : CommandResult{};
    {
      std::lock_guard lock(mu);
      calls.push_back(args);
    }
    if (!png.empty() && args.back() != "-") std::ofstream(args.back(), std::ios::binary) << png;
    if (r.ExitCode != 0) {
      if (partial) *partial = r;
      return Wrap(Errorf("exit status {}", r.ExitCode), "screenshots: run ffmpeg command");
    }
    return r;
  }
  std::vector<std::string> SeekTimes() {
    std::vector<std::string> out;
    for (const auto& c : calls) {
      for (size_t i = 0; i + 1 < c.size(); ++i) {
        if (c[i] == "-ss") out.push_back(c[i + 1]);
      }
    }
    return out;
  }
};

std::string FFmpeg() {
  auto f = ResolveFFmpegExecutable();
  EXPECT_TRUE(f);
  return f ? *f : "ffmpeg";
}

frameRequest Request(const std::string& input, const std::string& output, double t) {
  frameRequest r;
  r.InputPath = input;
  r.OutputPath = output;
  r.TimestampSeconds = t;
  r.FrameRate = 4;
  r.CompressionLevel = 1;
  r.Desat = 10;
  return r;
}

api::HDRFacts DVProfile(const std::string& profile, std::vector<std::string> formats = {"dolby_vision"}) {
  api::HDRFacts f;
  for (auto& x : formats) f.Formats.emplace_back(x);
  f.DolbyVisionProfile = profile;
  return f;
}

TEST(SoftwareCompatibility, Table) {
  EXPECT_FALSE(softwareTonemappingCompatible(DVProfile("5")));
  EXPECT_FALSE(softwareTonemappingCompatible(DVProfile("5", {"dolby_vision", "hdr10"})));
  EXPECT_TRUE(softwareTonemappingCompatible(DVProfile("", {"hdr10"})));
  EXPECT_TRUE(softwareTonemappingCompatible(DVProfile("8.1")));
  EXPECT_FALSE(softwareTonemappingCompatible(DVProfile("", {"dolby_vision"})));
  EXPECT_FALSE(softwareTonemappingCompatible(DVProfile("8.4")));
  EXPECT_TRUE(softwareTonemappingCompatible(DVProfile("7.6", {"dolby_vision", "hdr10"})));
}

TEST(FailureStage, Table) {
  struct Case {
    std::string stderr_text;
    int exit_code;
    Error err;
    std::string want;
  };
  const Case cases[] = {
      {"", 1, errDolbyVisionMetadataUnavailable, "dolby_vision_metadata"},
      {"", 0, Error::New("x"), "image_validation"},
      {"", 1, Wrap(errBlackImage, "w"), "image_validation"},
      {"No such filter: 'libplacebo'", 1, Error::New("x"), "capability"},
      {"VK_ERROR_INCOMPATIBLE_DRIVER", 1, Error::New("x"), "capability"},
      {"Vulkan DEVICE LOST", 1, Error::New("x"), "device"},
      {"something else", 1, Error::New("x"), "rendering"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(renderFailureStage(CommandResult{"", c.stderr_text, c.exit_code}, c.err), c.want) << c.stderr_text;
  }
}

TEST(RealRender, SDRUsesNoTonemapping) {
  TempDir dir;
  Context ctx = Context::Background();
  CommandRunner runner;
  RecordingLogger log;
  std::string out = (dir.path() / "a.png").string();
  renderedFrame frame;
  auto r = captureFrame(ctx, runner, FFmpeg(), log, Request(SDRClip(), out, 2.0), frame);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(frame.Processing.RequestedRenderer, "none");
  EXPECT_EQ(frame.Processing.Renderer, "none");
  EXPECT_FALSE(frame.Processing.Tonemapped);
  EXPECT_FALSE(frame.Processing.Degraded);
  EXPECT_EQ(frame.Processing.Warning, "");
  EXPECT_FALSE(frame.Processing.Steps);
  EXPECT_TRUE(fs::file_size(out) > 0);
}

TEST(RealRender, LibplaceboFailsThenSoftwareTonemaps) {
  TempDir dir;
  Context ctx = Context::Background();
  CommandRunner runner;
  RecordingLogger log;
  frameRequest req = Request(PQClip(), (dir.path() / "pq.png").string(), 1.0);
  req.Tonemap = true;
  req.UseLibplacebo = true;
  req.FrameOverlay = true;  // the overlay check pass runs too, and leaves no temporary file
  renderedFrame frame;
  auto r = captureFrame(ctx, runner, FFmpeg(), log, req, frame);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(frame.Processing.RequestedRenderer, "libplacebo");
  EXPECT_EQ(frame.Processing.Renderer, "software");
  EXPECT_TRUE(frame.Processing.Tonemapped);
  EXPECT_FALSE(frame.Processing.Degraded);
  ASSERT_TRUE(frame.Processing.Steps);
  ASSERT_GE(frame.Processing.Steps->size(), 1u);
  EXPECT_EQ((*frame.Processing.Steps)[0].Renderer, "libplacebo");
  EXPECT_EQ((*frame.Processing.Steps)[0].Reason, "failed");
  EXPECT_TRUE(frame.Processing.Warning.starts_with("Requested libplacebo; libplacebo "));
  EXPECT_TRUE(frame.Processing.Warning.ends_with("Using software; tonemapping applied: true."));
  EXPECT_TRUE(log.Has("warn screenshots: timestamp_seconds=1.000 Requested libplacebo"));
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST(RealRender, ProfileFiveSkipsSoftwareAndDegrades) {
  TempDir dir;
  Context ctx = Context::Background();
  CommandRunner runner;
  RecordingLogger log;
  frameRequest req = Request(PQClip(), (dir.path() / "dv.png").string(), 1.0);
  req.Tonemap = true;
  req.UseLibplacebo = true;
  req.HDRFacts = DVProfile("5");
  renderedFrame frame;
  auto r = captureFrame(ctx, runner, FFmpeg(), log, req, frame);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(frame.Processing.Renderer, "none");
  EXPECT_TRUE(frame.Processing.Degraded);
  ASSERT_TRUE(frame.Processing.Steps);
  ASSERT_EQ(frame.Processing.Steps->size(), 2u);
  EXPECT_EQ((*frame.Processing.Steps)[1].Stage, "compatibility");
  EXPECT_TRUE(frame.Processing.Warning.ends_with(
      "Using none; tonemapping applied: false. Non-tonemapped output; colours may be inaccurate."));
}

TEST(RealRender, BlackLeadInRecoveredAtShiftedTime) {
  TempDir dir;
  Context ctx = Context::Background();
  CommandRunner runner;
  RecordingLogger log;
  renderedFrame frame;
  auto r = captureFrame(ctx, runner, FFmpeg(), log, Request(BlackLeadInClip(), (dir.path() / "b.png").string(), 1.0),
                        frame);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_DOUBLE_EQ(frame.Timestamp, 3.0);
  EXPECT_TRUE(log.Has("screenshots: black image recovered with timestamp offset original=1.000 offset=2.000 new=3.000"));

  std::string bytes;
  api::ScreenshotProcessing processing;
  auto preview = captureFrameBytes(ctx, runner, FFmpeg(), log, Request(BlackLeadInClip(), "", 1.0), bytes, processing);
  ASSERT_FALSE(preview);
  EXPECT_TRUE(preview.error().Is(errBlackImage));
  EXPECT_TRUE(preview.error().message().starts_with("screenshots: all applicable renderers failed: "));
}

TEST(ScriptedRender, BlackRetriesWalkTheOffsets) {
  TempDir dir;
  Context ctx = Context::Background();
  ScriptedRunner runner;
  runner.png = SolidPNG(2, 2, 0, 0, 0, 255);
  RecordingLogger log;
  renderedFrame frame;
  auto r = captureFrame(ctx, runner, "ffmpeg", log, Request("/in.mkv", (dir.path() / "x.png").string(), 1.0), frame);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(errBlackImage));
  EXPECT_EQ(runner.SeekTimes(),
            (std::vector<std::string>{"1.000", "3.000", "5.000", "9.000", "17.000", "33.000", "65.000"}));
  EXPECT_FALSE(fs::exists(dir.path() / "x.png")) << "a rejected image is not left behind";
}

TEST(ScriptedRender, FailedExitIsNotRetriedElsewhere) {
  TempDir dir;
  Context ctx = Context::Background();
  ScriptedRunner runner;
  runner.reply = [](const auto&) { return CommandResult{"", "boom", 1}; };
  RecordingLogger log;
  renderedFrame frame;
  auto r = captureFrame(ctx, runner, "ffmpeg", log, Request("/in.mkv", (dir.path() / "x.png").string(), 1.0), frame);
  ASSERT_FALSE(r);
  EXPECT_EQ(runner.calls.size(), 1u);
}

TEST(ScriptedRender, DeviceLossRetriesLibplaceboOnceAndWarns) {
  TempDir dir;
  Context ctx = Context::Background();
  ScriptedRunner runner;
  runner.reply = [](const std::vector<std::string>& args) {
    bool placebo = std::find(args.begin(), args.end(), "-init_hw_device") != args.end();
    return CommandResult{"", placebo ? "Device Lost" : "it broke", 1};
  };
  RecordingLogger log;
  frameRequest req = Request("/in.mkv", (dir.path() / "x.png").string(), 1.0);
  req.Tonemap = true;
  req.UseLibplacebo = true;
  renderedFrame frame;
  auto r = renderFrame(ctx, runner, "ffmpeg", log, req, frame);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("screenshots: all applicable renderers failed: "));
  EXPECT_EQ(runner.calls.size(), 4u);
  frame.Processing.Renderer = "none";
  frame.Processing.Degraded = true;
  EXPECT_EQ(processingWarning(frame.Processing),
            "Requested libplacebo; libplacebo device failed; libplacebo device failed; software rendering failed; "
            "none rendering failed. Using none; tonemapping applied: false. Non-tonemapped output; colours may be "
            "inaccurate.");
}

TEST(ScriptedRender, MissingOutputMovesOnAndCorruptionStops) {
  TempDir dir;
  Context ctx = Context::Background();
  RecordingLogger log;
  {
    // Exit 0 without a file: "image_validation", and the next renderer runs.
    ScriptedRunner runner;
    frameRequest req = Request("/in.mkv", (dir.path() / "x.png").string(), 1.0);
    req.Tonemap = true;
    renderedFrame frame;
    auto r = renderFrame(ctx, runner, "ffmpeg", log, req, frame);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(errNoImage));
    ASSERT_TRUE(frame.Processing.Steps);
    EXPECT_EQ((*frame.Processing.Steps)[0].Stage, "image_validation");
    EXPECT_EQ(runner.calls.size(), 2u);
  }
  {
    ScriptedRunner runner;
    runner.reply = [](const auto&) { return CommandResult{"", "Corrupt decoded frame in stream 0", 0}; };
    frameRequest req = Request("/in.mkv", (dir.path() / "x.png").string(), 1.0);
    req.Tonemap = true;
    renderedFrame frame;
    auto r = captureFrame(ctx, runner, "ffmpeg", log, req, frame);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(errFrameCorruption));
    EXPECT_FALSE(frame.Processing.Steps);
    EXPECT_EQ(runner.calls.size(), 1u);
  }
  {
    ScriptedRunner runner;
    renderedFrame frame;
    EXPECT_EQ(renderFrame(ctx, runner, "ffmpeg", log, Request(" ", "", 1), frame).error().message(),
              "screenshots: valid input path and timestamp required");
    EXPECT_EQ(captureFrameSingle(ctx, runner, "ffmpeg", log, Request("/a", " ", 1), frame).error().message(),
              "screenshots: output path required");
  }
}

TEST(ScriptedRender, ProfileFiveNeedsDecodedDolbyVisionMetadata) {
  TempDir dir;
  Context ctx = Context::Background();
  RecordingLogger log;
  for (bool side_data : {false, true}) {
    ScriptedRunner runner;
    runner.png = SolidPNG(2, 2, 90, 90, 90, 255);
    runner.reply = [&](const std::vector<std::string>& args) {
      bool placebo = std::find(args.begin(), args.end(), "-init_hw_device") != args.end();
      std::string err = placebo && side_data
                            ? "[Parsed_showinfo_1 @ 0x5581] n:0 type:I\n[Parsed_showinfo_1 @ 0x5581]   side data - "
                              "Dolby Vision Metadata: rpu\n"
                            : "[Parsed_showinfo_1 @ 0x5581] n:0 type:I\n";
      return CommandResult{"", err, 0};
    };
    frameRequest req = Request("/dv5.mkv", (dir.path() / "dv.png").string(), 1.0);
    req.Tonemap = true;
    req.UseLibplacebo = true;
    req.HDRFacts = DVProfile("5");
    renderedFrame frame;
    auto r = captureFrame(ctx, runner, "ffmpeg", log, req, frame);
    ASSERT_TRUE(r) << r.error().message();
    const auto& first = runner.calls.front();
    EXPECT_EQ(first[3], "info") << "the Dolby Vision check runs showinfo";
    EXPECT_NE(std::find(first.begin(), first.end(), "-vf"), first.end());
    if (side_data) {
      EXPECT_EQ(frame.Processing.Renderer, "libplacebo");
      EXPECT_FALSE(frame.Processing.Steps);
    } else {
      EXPECT_EQ(frame.Processing.Renderer, "none");
      ASSERT_TRUE(frame.Processing.Steps);
      EXPECT_EQ((*frame.Processing.Steps)[0].Stage, "dolby_vision_metadata");
      EXPECT_EQ((*frame.Processing.Steps)[1].Stage, "compatibility");
    }
  }
}

}  // namespace render_test
