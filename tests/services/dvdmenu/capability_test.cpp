#include "services/dvdmenu/capability.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>

#include "services/dvdmenu/exec_runner.h"

namespace capability_test {

using namespace strev;
using namespace strev::dvdmenu;
namespace fs = std::filesystem;

class Recorder : public api::Logger {
 public:
  std::vector<std::string> lines;
  void Log(api::LogLevel, std::string_view message) override { lines.emplace_back(message); }
  bool Saw(std::string_view prefix) const {
    for (const auto& l : lines) {
      if (l.starts_with(prefix)) return true;
    }
    return false;
  }
};

// An FFmpeg stand-in: answers the version, demuxer-help and protocol runs and counts them.
class FakeFFmpeg : public Runner {
 public:
  std::string help = "dvdvideo -menu -menu_lu -menu_vts -pgc -pg";
  Result<Output> protocols = Output{"Input:\n  file\n  bluray\nOutput:\n  file\n", ""};
  std::atomic<int> runs{0};
  Result<Output> Run(Context&, const std::string&, const std::vector<std::string>& a, size_t) override {
    ++runs;
    if (a[1] == "-version") return Output{"ffmpeg version 7.1\n", ""};
    if (a[1] == "-protocols") return protocols;
    return Output{help, ""};
  }
};

class CapabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("strev-dvdmenu-cap-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    exe_ = (dir_ / "ffmpeg").string();
    WriteExe("v1");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void WriteExe(const std::string& body) { std::ofstream(exe_, std::ios::trunc) << body; }

  std::unique_ptr<Service> NewFor(std::shared_ptr<FakeFFmpeg> ffmpeg) {
    return NewService({.Logger = log_, .Runner = ffmpeg, .ResolveExecutable = [this]() -> Result<std::string> {
                         return exe_;
                       }});
  }

  fs::path dir_;
  std::string exe_;
  std::shared_ptr<Recorder> log_ = std::make_shared<Recorder>();
  Context ctx_ = Context::Background();
};

TEST_F(CapabilityTest, ASuccessfulProbeIsCachedPerExecutable) {
  auto ffmpeg = std::make_shared<FakeFFmpeg>();
  auto service = NewFor(ffmpeg);
  auto got = service->Capability(ctx_);
  ASSERT_TRUE(got) << got.error().message();
  api::DVDMenuEngineInfo want{
      .EngineVersion = "phase0a-1",
      .SchemaVersion = 1,
      .SupportedFeatures = {"ifo_inventory", "vm_navigation", "nav_buttons", "spu_composition", "default_highlight"},
      .FFmpegVersion = "ffmpeg version 7.1 (libbluray: available)",
      .FFmpegDVDVideo = true,
  };
  EXPECT_EQ(*got, want);
  EXPECT_EQ(ffmpeg->runs, 3);

  got = service->Capability(ctx_);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, want);
  EXPECT_EQ(ffmpeg->runs, 3);
  EXPECT_TRUE(log_->Saw("DVD menus: FFmpeg capability cache hit dvdvideo=true options=5"));

  // Another executable under the same path (another size) is probed again.
  WriteExe("version two");
  ASSERT_TRUE(service->Capability(ctx_));
  EXPECT_EQ(ffmpeg->runs, 6);
}

TEST_F(CapabilityTest, AFailedProbeNamesTheMissingOptionsAndIsNotCached) {
  auto ffmpeg = std::make_shared<FakeFFmpeg>();
  ffmpeg->help = "dvdvideo -menu -menu_vts -pgc";
  ffmpeg->protocols = Output{"Input:\n  file\nOutput:\n  file\n", ""};
  auto service = NewFor(ffmpeg);
  auto got = service->Capability(ctx_);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "DVD menus: FFmpeg capability: FFmpeg lacks required DVD menu capability: missing -menu_lu, -pg");
  EXPECT_TRUE(got.error().Is(ErrMenuCapabilityUnavailable));
  const api::DVDMenuEngineInfo* info = EngineInfoOf(got.error());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->EngineVersion, "phase0a-1");
  EXPECT_EQ(info->FFmpegVersion, "ffmpeg version 7.1 (libbluray: unavailable)");
  EXPECT_FALSE(info->FFmpegDVDVideo);
  EXPECT_EQ(info->MissingFFmpegOptions, (std::vector<std::string>{"-menu_lu", "-pg"}));
  EXPECT_TRUE(log_->Saw("DVD menus: FFmpeg capability incompatible missing_options=2"));

  ASSERT_FALSE(service->Capability(ctx_));
  EXPECT_EQ(ffmpeg->runs, 6);

  // A later success is taken and cached.
  ffmpeg->help = "dvdvideo -menu -menu_lu -menu_vts -pgc -pg";
  ASSERT_TRUE(service->Capability(ctx_));
  ASSERT_TRUE(service->Capability(ctx_));
  EXPECT_EQ(ffmpeg->runs, 9);
}

TEST_F(CapabilityTest, AFailedBlurayProbeStillSucceedsWithAnUnknownNote) {
  auto ffmpeg = std::make_shared<FakeFFmpeg>();
  ffmpeg->protocols = Error::New("exit status 1");
  auto service = NewFor(ffmpeg);
  auto got = service->Capability(ctx_);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->FFmpegVersion, "ffmpeg version 7.1 (libbluray: unknown)");
  ASSERT_TRUE(service->Capability(ctx_));
  EXPECT_EQ(ffmpeg->runs, 3);
}

TEST_F(CapabilityTest, FailuresBeforeTheProbeCarryTheEngineFields) {
  Context canceled = Context::Background().WithCancel();
  canceled.Cancel();
  const std::string dir = dir_.string();
  struct Case {
    std::string name;
    ExecutableResolver resolver;
    Context* ctx;
    std::string want;  // whole message, or a prefix ending in ": "
  };
  const Case cases[] = {
      {"no resolver", nullptr, &ctx_, "DVD menus: FFmpeg capability unavailable"},
      {"canceled", [this]() -> Result<std::string> { return exe_; }, &canceled,
       "DVD menus: capability canceled: context canceled"},
      {"not found", []() -> Result<std::string> { return Error::New("screenshots: ffmpeg not found"); }, &ctx_,
       "DVD menus: resolve FFmpeg: screenshots: ffmpeg not found"},
      {"a directory", [dir]() -> Result<std::string> { return dir; }, &ctx_,
       "DVD menus: FFmpeg executable is a directory"},
      {"vanished", [dir]() -> Result<std::string> { return dir + "/gone"; }, &ctx_,
       "DVD menus: inspect FFmpeg identity: "},
  };
  for (const auto& c : cases) {
    auto ffmpeg = std::make_shared<FakeFFmpeg>();
    auto service = NewService({.Runner = ffmpeg, .ResolveExecutable = c.resolver});
    auto got = service->Capability(*c.ctx);
    ASSERT_FALSE(got) << c.name;
    if (c.want.ends_with(": ")) {
      EXPECT_TRUE(got.error().message().starts_with(c.want)) << c.name << ": " << got.error().message();
    } else {
      EXPECT_EQ(got.error().message(), c.want) << c.name;
    }
    const api::DVDMenuEngineInfo* info = EngineInfoOf(got.error());
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_EQ(*info, baseEngineInfo()) << c.name;
    EXPECT_EQ(ffmpeg->runs, 0) << c.name;
  }
}

// Two checks that miss at once both probe: the cache lock is never held while FFmpeg runs.
TEST_F(CapabilityTest, ConcurrentMissesProbeSideBySide) {
  class Meeting : public FakeFFmpeg {
   public:
    std::mutex mu;
    std::condition_variable cv;
    int version_runs = 0;
    bool met = false;
    Result<Output> Run(Context& ctx, const std::string& exe, const std::vector<std::string>& a, size_t l) override {
      if (a[1] == "-version") {
        std::unique_lock lock(mu);
        ++version_runs;
        cv.notify_all();
        if (cv.wait_for(lock, std::chrono::seconds(10), [&] { return version_runs == 2; })) met = true;
      }
      return FakeFFmpeg::Run(ctx, exe, a, l);
    }
  };
  auto ffmpeg = std::make_shared<Meeting>();
  auto service = NewFor(ffmpeg);
  std::jthread other([&] {
    Context ctx = Context::Background();
    EXPECT_TRUE(service->Capability(ctx));
  });
  EXPECT_TRUE(service->Capability(ctx_));
  other.join();
  EXPECT_TRUE(ffmpeg->met);
  EXPECT_EQ(ffmpeg->runs, 6);
}

TEST(MissingFFmpegOptions, ReadsTheNamedOptionsInRequiredOrder) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"DVD menus: FFmpeg capability: FFmpeg lacks required DVD menu capability: missing -pg, -menu_lu",
       {"-menu_lu", "-pg"}},
      {"FFmpeg lacks required DVD menu capability: dvdvideo demuxer", {}},
      {"missing -bogus,  -pgc ,-menu", {"-menu", "-pgc"}},
      {"missing", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(missingFFmpegOptions(Error::New(c.text)), c.want) << c.text;
}

// Debian's FFmpeg 5.1 has no dvdvideo demuxer: the real check must say which options it lacks.
TEST(RealFFmpeg, ABuildWithoutTheDvdvideoDemuxerIsIncompatible) {
  Context ctx = Context::Background();
  auto service =
      NewService({.ResolveExecutable = []() -> Result<std::string> { return std::string("/usr/bin/ffmpeg"); }});
  auto got = service->Capability(ctx);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrMenuCapabilityUnavailable)) << got.error().message();
  const api::DVDMenuEngineInfo* info = EngineInfoOf(got.error());
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->FFmpegVersion.starts_with("ffmpeg version ")) << info->FFmpegVersion;
  EXPECT_NE(info->FFmpegVersion.find(" (libbluray: "), std::string::npos) << info->FFmpegVersion;
  EXPECT_EQ(info->MissingFFmpegOptions, RequiredMenuOptions());
}

}  // namespace capability_test
