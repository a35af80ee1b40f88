#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "base/sentinels.h"
#include "fixtures.h"
#include "imageevidence/decode.h"
#include "media_fake.h"
#include "services/screenshots/internal.h"
#include "services/screenshots/service.h"

namespace service_test {

using namespace strev;
using namespace strev::screenshots;
using namespace screenshots_fixtures;

config::Config Cfg() {
  config::Config c;
  auto& s = c.ScreenshotHandling;
  s.Screens = 4;
  s.ProcessLimit = 2;
  s.ToneMap = true;
  s.TonemapAlgorithm = "mobius";
  s.Desat = 10;
  s.FFmpegCompression = 1;
  s.OverlayTextSize = 18;
  return c;
}

// Counts the FFmpeg processes alive at once around the real runner.
class CountingRunner : public Runner {
 public:
  std::atomic<int> live{0}, peak{0}, runs{0};
  Result<CommandResult> Run(Context& ctx, std::string_view name, const std::vector<std::string>& args,
                            std::string_view dir, CommandResult* partial) override {
    int now = ++live;
    ++runs;
    int seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    auto r = inner.Run(ctx, name, args, dir, partial);
    --live;
    return r;
  }
  CommandRunner inner;
};

api::ScreenshotSubject FileSubject(const std::string& clip) {
  api::ScreenshotSubject s;
  s.SourcePath = clip;
  s.MediaBinding = api::PreparedMediaBinding{clip, "fp", 1, {}};
  return s;
}

std::vector<api::ScreenshotSelection> At(std::vector<double> seconds) {
  std::vector<api::ScreenshotSelection> out;
  for (size_t i = 0; i < seconds.size(); ++i) {
    out.push_back(api::ScreenshotSelection{"", static_cast<int64_t>(i), seconds[i], 0, "auto"});
  }
  return out;
}

TEST(Selections, FrameTable) {
  api::ScreenshotSubject film, tv;
  tv.MediaCategory = "tv";
  struct Case {
    double duration, fps;
    int64_t count;
    const api::ScreenshotSubject* subject;
    std::vector<int64_t> frames;
  };
  const Case cases[] = {
      {3600, 24, 6, &film, {4320, 16560, 28800, 41040, 53280, 65520}},
      {3600, 24, 6, &tv, {8640, 20160, 31680, 43200, 54720, 66240}},
      {3600, 24, 1, &film, {4320}},
      {0.5, 24, 4, &film, {0, 2, 4, 6}},
      {0, 24, 4, &film, {}},
      {10, 0, 4, &film, {}},
  };
  for (const auto& c : cases) {
    auto sel = buildScreenshotSelections(c.count, c.duration, c.fps, *c.subject);
    std::vector<int64_t> frames;
    for (const auto& s : sel) {
      frames.push_back(s.Frame);
      EXPECT_DOUBLE_EQ(s.TimestampSeconds, static_cast<double>(s.Frame) / c.fps);
      EXPECT_EQ(s.Source, "auto");
    }
    EXPECT_EQ(frames, c.frames) << c.duration << " " << c.count;
  }
}

TEST(Plan, SpreadsFramesAndSkipsCoveredOnes) {
  Context ctx = Context::Background();
  TempDir tmp;
  FakeMediaRepo repo;
  Service svc(Cfg(), nullptr, tmp.path().string(), nullptr, &repo, nullptr);
  api::ScreenshotSubject s = FileSubject(SDRClip());
  // No DudivEdod document: the duration comes from the FFmpeg probe, the rate is 24.
  auto plan = svc.Plan(ctx, s, 0);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_NEAR(plan->DurationSeconds, 8, 0.1);
  EXPECT_DOUBLE_EQ(plan->FrameRate, 24);
  ASSERT_EQ(plan->SuggestedSelections.size(), 4u) << "the configured screens";
  ASSERT_EQ(plan->Discs.size(), 1u);

  // Capture the first two suggestions; a new plan no longer suggests them.
  std::vector<api::ScreenshotSelection> first(plan->SuggestedSelections.begin(), plan->SuggestedSelections.begin() + 2);
  auto captured = svc.Capture(ctx, s, first, api::ScreenshotPurposeFinal);
  ASSERT_TRUE(captured) << captured.error().message();
  ASSERT_EQ(captured->Images.size(), 2u);
  auto again = svc.Plan(ctx, s, 0);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->SuggestedSelections.size(), 2u);
  EXPECT_EQ(again->SuggestedSelections[0].Index, 2);
  EXPECT_EQ(again->ExistingScreenshots.size(), 2u);
  EXPECT_EQ(again->ExistingScreenshots[0].Tonemapping, api::ScreenshotTonemappingNotTonemapped);

  s.MediaBinding.PreparedGeneration = 0;
  EXPECT_TRUE(svc.Plan(ctx, s, 3).error().Is(ErrInvalidInput));
  s.ManualFrames = {0, 48, -5, 96};
  s.MediaBinding.PreparedGeneration = 1;
  auto manual = svc.Plan(ctx, s, 3);
  ASSERT_TRUE(manual);
  ASSERT_EQ(manual->Discs[0].SuggestedSelections.size(), 2u);
  EXPECT_EQ(manual->Discs[0].SuggestedSelections[1].Frame, 96);
  EXPECT_DOUBLE_EQ(manual->Discs[0].SuggestedSelections[1].TimestampSeconds, 4);
  EXPECT_EQ(manual->Discs[0].SuggestedSelections[1].Source, "manual");
}

TEST(Plan, SharesFramesAmongDiscs) {
  Context ctx = Context::Background();
  TempDir tmp;
  Service svc(Cfg(), nullptr, tmp.path().string(), nullptr, nullptr, nullptr);
  api::ScreenshotSubject s;
  s.SourcePath = tmp.path().string();
  for (const char* id : {"a", "b"}) {
    api::ScreenshotDiscSubject d;
    d.ID = id;
    d.VideoPath = SDRClip();
    s.Discs.push_back(d);
  }
  api::ScreenshotDiscSubject broken;
  broken.ID = "c";
  broken.Type = "DVD";
  broken.Root = (tmp.path() / "nothing").string();
  s.Discs.push_back(broken);
  auto plan = svc.Plan(ctx, s, 5);
  ASSERT_TRUE(plan) << plan.error().message();
  ASSERT_EQ(plan->Discs.size(), 3u);
  EXPECT_EQ(plan->Discs[0].SuggestedSelections.size(), 2u);
  EXPECT_EQ(plan->Discs[1].SuggestedSelections.size(), 2u);
  EXPECT_TRUE(plan->Discs[2].SuggestedSelections.empty()) << "an unresolvable disc keeps only its id";
  EXPECT_EQ(plan->Discs[2].DiscID, "c");
  EXPECT_EQ(plan->SuggestedSelections.size(), 4u);
}

TEST(Capture, WritesSortedDecodableImagesAndStoresThem) {
  Context ctx = Context::Background();
  TempDir tmp;
  FakeMediaRepo repo;
  auto runner = std::make_shared<CountingRunner>();
  Service svc(Cfg(), nullptr, tmp.path().string(), runner, &repo, nullptr);
  api::ScreenshotSubject s = FileSubject(SDRClip());
  auto sel = At({6.0, 1.0, 3.5, 0, 2.0, 5.0});
  auto r = svc.Capture(ctx, s, sel, api::ScreenshotPurposeFinal);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->Images.size(), 5u);
  ASSERT_EQ(r->Errors.size(), 1u);
  EXPECT_EQ(r->Errors[0].Index, 3);
  EXPECT_EQ(r->Errors[0].Message, "invalid timestamp");
  for (size_t i = 0; i + 1 < r->Images.size(); ++i) EXPECT_LT(r->Images[i].Index, r->Images[i + 1].Index);
  const auto& first = r->Images[0];
  std::string base = screenshotBaseName(s);
  EXPECT_EQ(fs::path(first.Path).filename(), base + "-00-ss_00006000.png");
  EXPECT_EQ(first.Format, "png");
  EXPECT_EQ(first.Width, 64);
  EXPECT_EQ(first.Height, 36);
  EXPECT_EQ(first.ContentSHA256.size(), 64u);
  EXPECT_EQ(first.Tonemapping, api::ScreenshotTonemappingNotTonemapped);
  for (const auto& img : r->Images) {
    std::ifstream in(img.Path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = imageevidence::DecodeImage(data);
    ASSERT_TRUE(decoded) << img.Path;
    EXPECT_FALSE(*imagePayloadIsBlack(data));
  }
  EXPECT_FALSE(r->Tonemapped);
  EXPECT_EQ(repo.screenshots.size(), 5u);
  EXPECT_EQ(repo.screenshots[0].FrameNumber, 144);
  // The default (no ffmpeg_limit) never runs more FFmpeg processes than hardware threads.
  EXPECT_LE(runner->peak.load(), static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

TEST(Capture, ProcessLimitCapsLiveFFmpegChildren) {
  Context ctx = Context::Background();
  TempDir tmp;
  auto cfg = Cfg();
  cfg.ScreenshotHandling.FFmpegLimit = true;
  cfg.ScreenshotHandling.ProcessLimit = 2;
  auto runner = std::make_shared<CountingRunner>();
  Service svc(cfg, nullptr, tmp.path().string(), runner, nullptr, nullptr);
  auto r = svc.Capture(ctx, FileSubject(SDRClip()), At({1, 2, 3, 4, 5, 6}), api::ScreenshotPurposeFinal);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Images.size(), 6u);
  EXPECT_LE(runner->peak.load(), 2);
  EXPECT_GE(runner->runs.load(), 6);

  auto none = config::ScreenshotHandlingConfig{};
  none.FFmpegLimit = true;
  none.ProcessLimit = 0;
  EXPECT_EQ(captureConcurrency(none, 4), 1u);
  none.ProcessLimit = 2;
  EXPECT_EQ(captureConcurrency(none, 4), 2u);
  none.FFmpegLimit = false;
  EXPECT_EQ(captureConcurrency(none, 1000), std::max<size_t>(1, std::thread::hardware_concurrency()));
  EXPECT_EQ(captureConcurrency(none, 1), 1u);
}

TEST(Capture, BlackLeadInRecoveredWithWarning) {
  Context ctx = Context::Background();
  TempDir tmp;
  auto log = std::make_shared<RecordingLogger>();
  Service svc(Cfg(), log, tmp.path().string(), nullptr, nullptr, nullptr);
  auto r = svc.Capture(ctx, FileSubject(BlackLeadInClip()), At({1.0}), api::ScreenshotPurposeFinal);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->Images.size(), 1u);
  EXPECT_DOUBLE_EQ(r->Images[0].TimestampSeconds, 3.0);
  EXPECT_TRUE(fs::path(r->Images[0].Path).filename().string().ends_with("-00-ss_00001000.png"));
  EXPECT_TRUE(log->Has(
      "warn screenshots: frame recovery index=0 requested_timestamp_seconds=1.000 resolved_timestamp_seconds=3.000"));
}

TEST(Capture, HDRFactsDecideTonemappingWithRecordedFallback) {
  Context ctx = Context::Background();
  TempDir tmp;
  auto cfg = Cfg();
  cfg.ScreenshotHandling.UseLibplacebo = true;
  Service svc(cfg, nullptr, tmp.path().string(), nullptr, nullptr, nullptr);
  api::ScreenshotSubject s = FileSubject(PQClip());
  s.HDR = "Dolby Vision";  // the label alone would not ask for tonemapping
  s.HDRFacts.Formats.emplace_back("hdr10");
  auto r = svc.Capture(ctx, s, At({1.0}), api::ScreenshotPurposeFinal);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->Images.size(), 1u);
  ASSERT_TRUE(r->Images[0].Processing);
  EXPECT_EQ(r->Images[0].Processing->RequestedRenderer, "libplacebo");
  EXPECT_EQ(r->Images[0].Processing->Renderer, "software");
  EXPECT_TRUE(r->Tonemapped);
  EXPECT_FALSE(r->UsedLibplacebo);
  EXPECT_EQ(r->Images[0].Tonemapping, api::ScreenshotTonemappingTonemapped);

  config::ScreenshotHandlingConfig on;
  on.ToneMap = true;
  api::ScreenshotSubject label;
  label.HDR = "Dolby Vision";
  EXPECT_FALSE(shouldTonemap(label, api::HDRFacts{}, on)) << "the label names none of the marks";
  api::HDRFacts dv;
  dv.Formats.emplace_back("dolby_vision");
  EXPECT_TRUE(shouldTonemap(label, dv, on)) << "the facts say Dolby Vision";
  label.HDR = "DV HDR10";
  EXPECT_TRUE(shouldTonemap(label, api::HDRFacts{}, on));
  label.HDR = "SDR";
  EXPECT_FALSE(shouldTonemap(label, api::HDRFacts{}, on));
  api::HDRFacts sdr;
  sdr.Formats.emplace_back("sdr");
  label.HDR = "HDR10";
  EXPECT_FALSE(shouldTonemap(label, sdr, on)) << "structured facts win over the label";
  on.ToneMap = false;
  EXPECT_FALSE(shouldTonemap(label, api::HDRFacts{}, on));
}

TEST(Capture, RejectsBadRequests) {
  Context ctx = Context::Background();
  TempDir tmp;
  FakeMediaRepo repo;
  Service svc(Cfg(), nullptr, tmp.path().string(), nullptr, &repo, nullptr);
  api::ScreenshotSubject s = FileSubject(SDRClip());
  EXPECT_TRUE(svc.Capture(ctx, s, {}, api::ScreenshotPurposeFinal).error().Is(ErrInvalidInput));
  auto wrong_disc = At({1});
  wrong_disc[0].DiscID = "nope";
  EXPECT_TRUE(svc.Capture(ctx, s, wrong_disc, api::ScreenshotPurposeFinal).error().Is(ErrInvalidInput));
  s.MediaBinding = {};
  EXPECT_TRUE(svc.Capture(ctx, s, At({1}), api::ScreenshotPurposeFinal).error().Is(ErrInvalidInput));
  auto preview = svc.Capture(ctx, s, At({1}), api::ScreenshotPurpose("preview"));
  ASSERT_TRUE(preview) << "previews need no binding";
  EXPECT_TRUE(repo.screenshots.empty()) << "and are not stored";
}

TEST(Preview, ReturnsDecodablePNGBytes) {
  Context ctx = Context::Background();
  TempDir tmp;
  Service svc(Cfg(), nullptr, tmp.path().string(), nullptr, nullptr, nullptr);
  api::ScreenshotSubject s = FileSubject(SDRClip());
  auto p = svc.PreviewFrame(ctx, s, "", 0);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_TRUE(p->ImageBytes.starts_with("\x89PNG"));
  EXPECT_EQ(p->SizeBytes, static_cast<int64_t>(p->ImageBytes.size()));
  EXPECT_EQ(p->Width, 64);
  EXPECT_EQ(p->Height, 36);
  EXPECT_EQ(p->Processing.Renderer, "none");
  EXPECT_TRUE(svc.PreviewFrame(ctx, s, "", -1).error().Is(ErrInvalidInput));
  EXPECT_TRUE(svc.PreviewFrame(ctx, s, "other", 1).error().Is(ErrInvalidInput));
  auto black = svc.PreviewFrame(ctx, FileSubject(BlackLeadInClip()), "", 1);
  ASSERT_FALSE(black);
  EXPECT_TRUE(black.error().Is(errBlackImage));
}

TEST(Construction, NewServiceWithRepoWiresRunnerStoreAndRegistry) {
  Context ctx = Context::Background();
  TempDir tmp;
  FakeMediaRepo media;
  FakeTrackerRepo trackers;
  auto svc = NewServiceWithRepo(Cfg(), nullptr, tmp.path().string(), &media, &trackers, nullptr);
  api::ScreenshotService& port = *svc;
  api::ScreenshotSubject s = FileSubject(SDRClip());
  // The duration comes from the FFmpeg probe: the command runner is there.
  auto plan = port.Plan(ctx, s, 2);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_NEAR(plan->DurationSeconds, 8, 0.1);
  EXPECT_EQ(plan->SuggestedSelections.size(), 2u);
  // With a store the media binding is checked.
  s.MediaBinding = {};
  EXPECT_TRUE(port.Plan(ctx, s, 2).error().Is(ErrInvalidInput));
  auto links = svc->ReusableTrackerImageLinks(ctx, s.SourcePath, "", s.Release);
  ASSERT_TRUE(links) << links.error().message();
  EXPECT_TRUE(links->empty());
}

}  // namespace service_test
