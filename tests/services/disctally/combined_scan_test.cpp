// The combined scan: the disc read inside one HDR analysis run, through a stand-in for the HDR
// analysis service that runs the real disc scan with a recording video consumer.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "discscanner/media_fixture.h"
#include "discscanner/support.h"
#include "services/disctally/disctally.h"

namespace strev::disctallysvc {
namespace combined_scan_test {

namespace fsys = std::filesystem;
using discscanner::testing::TempDir;

class WarnLogger : public api::Logger {
 public:
  void Log(api::LogLevel level, std::string_view message) override {
    std::lock_guard lock(mu);
    if (level == api::LogLevel::kWarn) warnings.emplace_back(message);
  }
  std::mutex mu;
  std::vector<std::string> warnings;
};

// Counts the bytes every video consumer receives.
class CountingConsumer : public scan::video::Consumer {
 public:
  explicit CountingConsumer(std::atomic<uint64_t>* bytes) : bytes_(bytes) {}
  Result<void> Consume(const Context&, const scan::video::Chunk& chunk) override {
    *bytes_ += chunk.Data.size();
    return Ok();
  }
  Result<void> Discontinuity(const Context&, const scan::video::Discontinuity&) override { return Ok(); }
  Result<void> Finish(const scan::video::End&) override { return Ok(); }

 private:
  std::atomic<uint64_t>* bytes_;
};

// The HDR analysis service as the disc-scan service sees it: one session at a time, the real
// disc scan with the consumers attached.
struct StandInHDR : HDRAnalysis, HDRSession {
  std::optional<Error> admissionErr;  // WithSession fails before running the operation
  std::optional<Error> scanErr;       // ScanNativeDisc fails (still with an outcome)
  bool noOutcome = false;
  std::vector<std::string> playlists;
  std::string formats;
  scan::Options seen;
  std::atomic<uint64_t> videoBytes{0};
  int released = 0;
  int sessions = 0;

  Result<void> WithSession(const Context& ctx, const std::function<Result<void>(HDRSession&)>& operation) override {
    if (admissionErr) return std::unexpected(Wrap(*admissionErr, "HDR admission"));
    ++sessions;
    return operation(*this);
  }

  NativeDiscScan ScanNativeDisc(const Context& ctx, std::string_view f, uint64_t, const std::vector<std::string>& p,
                                scan::Options options) override {
    formats = std::string(f);
    playlists = p;
    seen = options;
    if (noOutcome) return {};
    options.VideoConsumer = [this](const Context&, const scan::video::StreamInfo&) -> scan::video::FactoryResult {
      return {std::make_shared<CountingConsumer>(&videoBytes), std::nullopt};
    };
    options.IncludeTimeline = true;
    auto outcome = std::make_shared<NativeDiscOutcome>();
    outcome->Formats = "both";
    outcome->release = [this] { ++released; };
    auto ran = scan::Run(ctx, std::move(options));
    if (ran) outcome->Outcome.Report = *ran;
    if (scanErr) return {outcome, Wrap(*scanErr, "native disc scan")};
    if (!ran) return {outcome, Wrap(ran.error(), "native disc scan")};
    return {outcome, std::nullopt};
  }
};

class CombinedScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    using namespace discscanner::testing;
    dir_ = new TempDir();
    DiscSpec spec;
    spec.clips.push_back(
        {"00001", FfmpegClip(ClipVideo::kAVC, ClipAudio::kAC3), ClipInfoFor(ClipVideo::kAVC, ClipAudio::kAC3)});
    MplsSpec main;
    main.items = {PlayItemFor("00001", ClipVideo::kAVC, ClipAudio::kAC3)};
    spec.playlists = {{"00800", main}};
    WriteDisc(DiscTree(spec), dir_->Join("HDRDISC"), dir_->Join("hdr.iso"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
};
TempDir* CombinedScan::dir_ = nullptr;

TEST_F(CombinedScan, CaptureRunsDuringTheScan) {
  TempDir out;
  auto log = std::make_shared<WarnLogger>();
  Service service(log);
  auto hdr = std::make_shared<StandInHDR>();
  service.SetHDRService(hdr);
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back(fmt::format("{:05}", i));
  names[0] = "00800";
  std::string captured_formats;
  bool had_report = false;
  Context ctx = WithHDRCapture(Context::Background(), [&](NativeDiscOutcome& o) -> Result<void> {
    captured_formats = o.Formats;
    had_report = o.Outcome.Report.has_value();
    return Ok();
  }, names);
  names.clear();  // the context keeps its own copy

  auto written = service.ExecuteForPlaylist(ctx, dir_->Join("hdr.iso"), "00800", out.Join("r.txt"), false);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(hdr->sessions, 1);
  EXPECT_EQ(hdr->formats, "both");
  ASSERT_EQ(hdr->playlists.size(), 16u);  // cut to the first sixteen
  EXPECT_EQ(hdr->playlists[0], "00800");
  EXPECT_TRUE(hdr->seen.IncludeTimeline);
  EXPECT_FALSE(hdr->seen.VideoConsumer);
  EXPECT_EQ(hdr->seen.Settings.PlaylistOnly, "00800.MPLS");
  EXPECT_GT(hdr->videoBytes.load(), 0u);
  EXPECT_EQ(captured_formats, "both");
  EXPECT_TRUE(had_report);
  EXPECT_EQ(hdr->released, 1);
  EXPECT_TRUE(log->warnings.empty());
  EXPECT_TRUE(fsys::exists(out.Join("r.txt")));
}

TEST_F(CombinedScan, FailingCaptureOnlyWarns) {
  TempDir out;
  auto log = std::make_shared<WarnLogger>();
  Service service(log);
  auto hdr = std::make_shared<StandInHDR>();
  service.SetHDRService(hdr);
  Context ctx = WithHDRCapture(Context::Background(), [](NativeDiscOutcome&) -> Result<void> {
    return Errorf("no metadata");
  }, {"00800"});
  auto full = service.ExecuteFullScan(ctx, dir_->Join("HDRDISC"), out.path(), {"00800"});
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(log->warnings, (std::vector<std::string>{"disctally: HDR capture state=unavailable"}));
  EXPECT_EQ(hdr->released, 1);
}

TEST_F(CombinedScan, Failures) {
  struct Case {
    const char* name;
    std::function<void(StandInHDR&)> setup;
    std::string want;
    int released;
  };
  const std::vector<Case> cases = {
      {"admission", [](StandInHDR& h) { h.admissionErr = Error::New("context canceled"); },
       "disctally: execution failed: HDR admission: context canceled", 0},
      {"scan", [](StandInHDR& h) { h.scanErr = Error::New("consumer failed"); },
       "disctally: execution failed: combined HDR report scan: native disc scan: consumer failed", 1},
      {"no outcome", [](StandInHDR& h) { h.noOutcome = true; },
       "disctally: execution failed: disctally: combined scan returned no report", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    Service service(nullptr);
    auto hdr = std::make_shared<StandInHDR>();
    c.setup(*hdr);
    service.SetHDRService(hdr);
    Context ctx = WithHDRCapture(Context::Background(), [](NativeDiscOutcome&) { return Ok(); }, {});
    auto got = service.ExecuteForPlaylist(ctx, dir_->Join("HDRDISC"), "00800", out.Join("r.txt"), false);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.want);
    EXPECT_EQ(hdr->released, c.released);
    EXPECT_FALSE(fsys::exists(out.Join("r.txt")));
  }
}

TEST_F(CombinedScan, PlainScanWithoutCaptureOrService) {
  TempDir out;
  // A request without a capture operation, and a service without HDR analysis: the plain scan.
  Service with_hdr(nullptr);
  auto hdr = std::make_shared<StandInHDR>();
  with_hdr.SetHDRService(hdr);
  Context no_capture = WithHDRCapture(Context::Background(), nullptr, {"00800"});
  ASSERT_TRUE(with_hdr.ExecuteForPlaylist(no_capture, dir_->Join("HDRDISC"), "00800", out.Join("a.txt"), false));
  EXPECT_EQ(hdr->sessions, 0);

  Service without_hdr(nullptr);
  bool called = false;
  Context capture = WithHDRCapture(Context::Background(), [&](NativeDiscOutcome&) {
    called = true;
    return Ok();
  }, {"00800"});
  ASSERT_TRUE(without_hdr.ExecuteForPlaylist(capture, dir_->Join("HDRDISC"), "00800", out.Join("b.txt"), false));
  EXPECT_FALSE(called);
}

}  // namespace combined_scan_test
}  // namespace strev::disctallysvc
